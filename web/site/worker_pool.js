// One worker per processor the browser reports. A job (a file read and
// encoded, or played) runs on one worker; at most a few run at once, each
// waiting for a free worker (a short file's may wait in a busy worker's
// own queue), so that only a few files are held in memory, and the
// workers left over help their searches (borrow). A worker left
// with nothing to do is ended after a moment: its module's memory, grown
// for the largest file it took, cannot shrink otherwise.

const IDLE_MILLISECONDS = 1500;
// How long workers started ahead of a batch (warmUp) wait for it.
const WARM_MILLISECONDS = 15000;
const JOBS_AT_ONCE = 3; // of a minute of sound or more each
const SEARCHES_AT_ONCE = 2;

// A job's share of one of those: the minutes of sound its file likely
// holds (a worker's memory grows with the signal), at most 1. Short files
// weigh little, so that a folder of effects keeps every worker busy (three
// at once, 500 clips took 14 times adptool's time).
export function jobWeight(seconds) {
  return Math.min(1, seconds / 60);
}

let workerAddress = null;

export class CancelledError extends Error {
  constructor() {
    super('cancelled');
  }
}

// A job's worker was ended for another job it held (cancelled): the job
// runs again on another.
class WorkerLostError extends Error {
  constructor() {
    super('its worker was ended');
  }
}

// Turns given in the order asked for, each of a weight, as long as the
// weights of those taken stay within `count` (one alone always goes).
export class Turns {
  constructor(count) {
    this.count = count;
    this.taken = 0;
    this.held = 0; // turns taken
    this.queued = [];
  }

  fits(weight) {
    return this.held === 0 || this.taken + weight <= this.count + 1e-9;
  }

  free(weight = 1) {
    return this.queued.length === 0 && this.fits(weight);
  }

  take(weight = 1) {
    if (this.free(weight)) {
      this.taken += weight;
      ++this.held;
      return Promise.resolve();
    }
    return new Promise((resolve) => this.queued.push({ weight, resolve }));
  }

  give(weight = 1) {
    this.taken -= weight;
    --this.held;
    while (this.queued.length > 0 && this.fits(this.queued[0].weight)) {
      const next = this.queued.shift();
      this.taken += next.weight;
      ++this.held;
      next.resolve();
    }
  }
}

// A turn of `turns` for a job, or a CancelledError as soon as the job is
// cancelled while it waits (its turn, when it comes, goes on to the next).
async function turnOf(turns, control, weight = 1) {
  if (control.cancelled) throw new CancelledError();
  const turn = turns.take(weight);
  const stopped = new Promise((resolve, reject) => (control.stopWaiting = () => reject(new CancelledError())));
  try {
    await Promise.race([turn, stopped]);
  } catch (error) {
    turn.then(() => turns.give(weight));
    throw error;
  } finally {
    control.stopWaiting = undefined;
  }
}

export const WORKER_NOT_LOADED = "the page's worker could not be loaded";

// A worker whose script fails to load answers nothing: its tasks fail
// instead of waiting for ever (worker.pending holds their rejections).
function answeringOrFailing(worker) {
  worker.pending = new Set();
  worker.addEventListener('error', (event) => {
    event.preventDefault();
    worker.broken = true;
    for (const reject of worker.pending) reject(new Error(WORKER_NOT_LOADED));
    worker.pending.clear();
  });
  return worker;
}

export class WorkerPool {
  // `core` goes to the workers with every task: 'plain' loads the build
  // without SIMD. (Not in the worker's URL: a worker served from the offline
  // store takes the stored file's address, without its query.)
  constructor(size, core = '') {
    this.size = Math.max(1, size);
    this.core = core;
    // The core is compiled once, by a worker kept for that alone, and
    // handed from it to every worker (null: each compiles its own) through a
    // channel of their own. Compiled here, the end of the compilation ran on
    // the page's thread (a task of 50 ms or more in one batch of 40 files in
    // five); this way the page's thread never holds it.
    this.compiler = null;
    this.compiling();
    // A few long files at once, in the order they came: each holds a whole
    // signal in its worker's memory (measured: 40 one-minute files on 15
    // workers peaked at 880 MB with a file to every worker), and every
    // worker's collector lets the garbage of its reading pile up; short
    // files weigh less (jobWeight). Of those, two long searches at once, with
    // the other workers helping them (spread_search.js); the others
    // meanwhile read their files.
    this.jobs = new Turns(Math.min(this.size, JOBS_AT_ONCE));
    this.searches = new Turns(SEARCHES_AT_ONCE);
    this.idle = [];
    this.started = 0;
    this.workers = new Set(); // started, not yet ended
    this.waiting = []; // { resolve, queues }: jobs waiting for a worker
    this.nextId = 0;
    this.warmUntil = 0; // the workers wait for files on their way until then (warmUp)
  }

  // Runs job(run), where run(task, input, transfer) hands one task to the
  // job's worker and resolves with its result. `control.onProgress` hears
  // the fraction done. `control.cancel()` fails the job with a
  // CancelledError: at once where it waits for its turn, and once it has its
  // worker, by ending that worker (a running WebAssembly call cannot be
  // stopped otherwise) and starting another in its place.
  // `weight`: the share of a long file's memory the job holds (jobWeight).
  // `queues`: a short job, that may be given a worker still at another
  // short one, its tasks waiting in the worker's queue instead of for the
  // page's thread to hear the other's answer (500 real clips at the
  // default level, dropped: 1.50x adptool's time to 1.41x). Where the other
  // is cancelled, this one runs again on another worker.
  async submit(job, control = {}, weight = 1, queues = false) {
    const whileWaiting = () => {
      control.cancelled = true;
      control.stopWaiting?.();
    };
    control.cancel = whileWaiting;
    await turnOf(this.jobs, control, weight);
    try {
      for (;;) {
        const worker = await this.take(queues);
        if (control.cancelled) {
          this.give(worker, queues);
          throw new CancelledError();
        }
        const running = { worker, control };
        worker.runnings.add(running);
        control.cancel = () => this.cancel(running);
        try {
          return await job((task, input, transfer = []) => this.post(running, task, input, transfer));
        } catch (error) {
          if (!running.lost) throw error;
        } finally {
          control.cancel = whileWaiting;
          worker.runnings.delete(running);
          if (!running.ended) this.give(worker, queues);
        }
      }
    } finally {
      control.cancel = () => {};
      this.jobs.give(weight);
    }
  }

  // A job's search with helpers, `search()`, once it has its turn;
  // `whileWaiting()` is told when it must wait for one.
  async searchTurn(control, search, whileWaiting) {
    if (!this.searches.free() && !control.cancelled) whileWaiting();
    await turnOf(this.searches, control);
    try {
      return await search();
    } finally {
      this.searches.give();
    }
  }

  // Tasks may be posted to one worker while others are under way: each is
  // answered by its id, and a cancel fails every one still waiting.
  post(running, task, input, transfer) {
    const id = this.nextId++;
    const { worker, control } = running;
    running.rejects ??= new Set();
    return new Promise((resolve, reject) => {
      if (running.ended) {
        reject(running.lost ? new WorkerLostError() : new CancelledError());
        return;
      }
      if (worker.broken) {
        reject(new Error(WORKER_NOT_LOADED));
        return;
      }
      const listener = ({ data }) => {
        if (data.id !== id) return;
        if (data.progress !== undefined) {
          control.onProgress?.(data.progress);
          return;
        }
        worker.removeEventListener('message', listener);
        running.rejects.delete(reject);
        worker.pending.delete(reject);
        if (data.ok) resolve(data.result);
        else reject(new Error(data.message));
      };
      running.rejects.add(reject);
      worker.pending.add(reject);
      worker.addEventListener('message', listener);
      worker.postMessage({ id, task, input, core: this.core }, transfer);
    });
  }

  // A spare worker for a job's helping hand, or null when none is spare (a
  // job waiting for a worker comes first): { run, release }, run as submit's.
  // `start`: whether a worker may be started for it (starting one costs the
  // page's thread a few milliseconds: a caller starts one at a time).
  borrow(start = true) {
    const none = this.idle.length === 0 && (!start || this.started >= this.size);
    if (this.waiting.length > 0 || none) return null;
    let worker = this.takeIdle();
    if (!worker) {
      ++this.started;
      worker = this.newWorker();
    }
    // Held as a long job is: no short one waits behind a helper.
    this.hold(worker, false);
    const running = { worker, control: {} };
    return {
      run: (task, input, transfer = []) => this.post(running, task, input, transfer),
      release: () => this.give(worker, false),
    };
  }

  cancel(running) {
    running.control.cancelled = true;
    if (running.ended) return;
    running.ended = true;
    // The job queued behind it on the same worker, or the one it queued
    // behind, goes to another worker.
    for (const other of running.worker.runnings) {
      if (other === running) continue;
      other.ended = true;
      other.lost = true;
      for (const reject of other.rejects ?? []) reject(new WorkerLostError());
    }
    this.retire(running.worker);
    for (const reject of running.rejects ?? []) reject(new CancelledError());
    running.control.stopWaiting?.();
  }

  // A worker ended; whoever waits for one gets a new one.
  retire(worker) {
    if (!this.workers.delete(worker)) return; // ended already
    worker.terminate();
    clearTimeout(worker.idleTimer);
    --this.started;
    const next = this.waiting.shift();
    if (next) {
      ++this.started;
      next.resolve(this.hold(this.newWorker(), next.queues));
    }
    if (this.started === 0) this.endCompiler();
  }

  startWorker() {
    // The page in one file carries its worker's code in its own text.
    if (globalThis.ADP_SINGLE_FILE) {
      workerAddress ??= URL.createObjectURL(
        new Blob([document.getElementById('adp-worker-source').textContent], { type: 'text/javascript' }),
      );
      return answeringOrFailing(new Worker(workerAddress));
    }
    return answeringOrFailing(new Worker(new URL('./adp_worker.js', import.meta.url), { type: 'module' }));
  }

  // The compiling worker, started again where it was let go.
  compiling() {
    if (!this.compiler) {
      this.compiler = this.startWorker();
      this.compiler.postMessage({ task: 'compileCore', core: this.core });
    }
    return this.compiler;
  }

  // A worker with its channel to the compiled core.
  newWorker() {
    const worker = this.startWorker();
    worker.runnings = new Set(); // the jobs under way on it
    worker.held = 0; // jobs and helpers it is given to
    worker.heldLong = 0; // of those, all but short jobs (submit's `queues`)
    this.workers.add(worker);
    const { port1, port2 } = new MessageChannel();
    this.compiling().postMessage({ task: 'shareCore', port: port1 }, [port1]);
    worker.postMessage({ task: 'coreFrom', port: port2 }, [port2]);
    return worker;
  }

  // An idle worker, kept from being ended; null when there is none.
  takeIdle() {
    const worker = this.idle.pop() ?? null;
    if (worker) clearTimeout(worker.idleTimer);
    return worker;
  }

  hold(worker, queues) {
    ++worker.held;
    if (!queues) ++worker.heldLong;
    return worker;
  }

  // Whether a short job may wait behind what the worker is at.
  takesQueued(worker) {
    return worker.held === 1 && worker.heldLong === 0 && !worker.broken;
  }

  take(queues) {
    const idle = this.takeIdle();
    if (idle) return Promise.resolve(this.hold(idle, queues));
    if (this.started < this.size) {
      ++this.started;
      // Each in a task of its own: a batch starting every worker at once
      // held the page's thread for 50 ms.
      return new Promise((resolve) =>
        setTimeout(() => {
          const worker = this.hold(this.newWorker(), queues);
          resolve(worker);
          this.offer(worker); // a short job may wait behind this one at once
        }),
      );
    }
    if (queues) {
      for (const worker of this.workers) if (this.takesQueued(worker)) return Promise.resolve(this.hold(worker, true));
    }
    return new Promise((resolve) => this.waiting.push({ resolve, queues }));
  }

  give(worker, queues) {
    --worker.held;
    if (!queues) --worker.heldLong;
    this.offer(worker);
  }

  // A worker with room goes to the jobs waiting, else it is idle.
  offer(worker) {
    // A worker that never loaded is let go: the next job gets a new one.
    if (worker.broken || !this.workers.has(worker)) {
      this.retire(worker);
      return;
    }
    for (let next; (next = this.waiting[0]);) {
      if (worker.held > 0 && !(next.queues && this.takesQueued(worker))) break;
      this.waiting.shift();
      next.resolve(this.hold(worker, next.queues));
    }
    if (worker.held > 0) return;
    this.idle.push(worker);
    this.endIfIdleFor(worker, Math.max(IDLE_MILLISECONDS, this.warmUntil - performance.now()));
  }

  endIfIdleFor(worker, milliseconds) {
    clearTimeout(worker.idleTimer);
    worker.idleTimer = setTimeout(() => {
      const at = this.idle.indexOf(worker);
      if (at < 0) return;
      this.idle.splice(at, 1);
      this.retire(worker);
    }, milliseconds);
  }

  // Every worker started and its core run once, one a task, while the user
  // is still choosing or dragging the files of a batch: fifteen started with
  // the batch took 0.1 to 0.3 s to answer their first task, most of a batch
  // of short effects. Until it comes, or for a while (they hold only their
  // module's first memory), no idle worker is ended.
  warmUp() {
    this.warmUntil = performance.now() + WARM_MILLISECONDS;
    for (const worker of this.idle) this.endIfIdleFor(worker, WARM_MILLISECONDS);
    const startOne = () => {
      if (this.started >= this.size) return;
      ++this.started;
      const worker = this.newWorker();
      worker.postMessage({ id: 'warm-up', task: 'rehearse', input: {}, core: this.core });
      this.offer(worker);
      setTimeout(startOne);
    };
    startOne();
  }

  // The compiled core (tens of megabytes once its code is optimised) goes
  // with the last worker: the renderer's memory after a batch fell by 12 MB,
  // and compiling it again costs the next file about 0.1 s (a one-second
  // file: 0.39 s from drop to result instead of 0.28 s with the core kept).
  endCompiler() {
    this.compiler?.terminate();
    this.compiler = null;
  }
}
