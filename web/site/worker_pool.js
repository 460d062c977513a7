// One worker per processor the browser reports, each on one file at a time.
// A job waits for a free worker before it starts, so that no more files are
// decoded and held in memory than there are workers to take them. A worker
// left with nothing to do is ended after a moment: its module's memory,
// grown for the largest file it took, cannot shrink otherwise.

import { compileCore } from './core_build.js';

const IDLE_MILLISECONDS = 1500;

let workerAddress = null;

export class CancelledError extends Error {
  constructor() {
    super('cancelled');
  }
}

export class WorkerPool {
  // `core` goes to the workers with every task: 'plain' loads the build
  // without SIMD. (Not in the worker's URL: a worker served from the offline
  // store takes the stored file's address, without its query.)
  constructor(size, core = '') {
    this.size = Math.max(1, size);
    this.core = core;
    // Compiled once, here, and shared by every worker; a failure leaves
    // each worker to compile its own.
    this.compiled = compileCore(core).catch(() => null);
    this.idle = [];
    this.started = 0;
    this.waiting = [];
    this.nextId = 0;
  }

  // Runs job(run), where run(task, input, transfer) hands one task to the
  // job's worker and resolves with its result. `control.onProgress` hears
  // the fraction done; once the job has its worker, `control.cancel()` ends
  // that worker (a running WebAssembly call cannot be stopped otherwise),
  // starts another in its place, and the job fails with a CancelledError.
  async submit(job, control = {}) {
    control.cancel = () => (control.cancelled = true);
    if (control.cancelled) throw new CancelledError();
    const worker = await this.take();
    if (control.cancelled) {
      this.give(worker);
      throw new CancelledError();
    }
    const running = { worker, control };
    control.cancel = () => this.cancel(running);
    try {
      return await job((task, input, transfer = []) => this.post(running, task, input, transfer));
    } finally {
      control.cancel = () => {};
      if (!running.ended) this.give(worker);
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
        reject(new CancelledError());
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
        if (data.ok) resolve(data.result);
        else reject(new Error(data.message));
      };
      running.rejects.add(reject);
      worker.addEventListener('message', listener);
      this.compiled.then((compiled) => worker.postMessage({ id, task, input, core: this.core, compiled }, transfer));
    });
  }

  // A spare worker for a job's helping hand, or null when none is spare (a
  // job waiting for a worker comes first): { run, release }, run as submit's.
  borrow() {
    if (this.waiting.length > 0 || (this.idle.length === 0 && this.started >= this.size)) return null;
    let worker;
    if (this.idle.length > 0) {
      worker = this.idle.pop();
      clearTimeout(worker.idleTimer);
    } else {
      ++this.started;
      worker = this.newWorker();
    }
    const running = { worker, control: {} };
    return {
      run: (task, input, transfer = []) => this.post(running, task, input, transfer),
      release: () => this.give(worker),
    };
  }

  cancel(running) {
    running.control.cancelled = true;
    if (running.ended) return;
    running.ended = true;
    running.worker.terminate();
    --this.started;
    for (const reject of running.rejects ?? []) reject(new CancelledError());
    // Whoever waits for a worker gets a new one.
    const next = this.waiting.shift();
    if (next) {
      ++this.started;
      next(this.newWorker());
    }
  }

  newWorker() {
    // The page in one file carries its worker's code in its own text.
    if (globalThis.ADP_SINGLE_FILE) {
      workerAddress ??= URL.createObjectURL(
        new Blob([document.getElementById('adp-worker-source').textContent], { type: 'text/javascript' }),
      );
      return new Worker(workerAddress);
    }
    return new Worker(new URL('./adp_worker.js', import.meta.url), { type: 'module' });
  }

  take() {
    if (this.idle.length > 0) {
      const worker = this.idle.pop();
      clearTimeout(worker.idleTimer);
      return Promise.resolve(worker);
    }
    if (this.started < this.size) {
      ++this.started;
      return Promise.resolve(this.newWorker());
    }
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  give(worker) {
    const next = this.waiting.shift();
    if (next) {
      next(worker);
      return;
    }
    this.idle.push(worker);
    clearTimeout(worker.idleTimer);
    worker.idleTimer = setTimeout(() => {
      const at = this.idle.indexOf(worker);
      if (at < 0) return;
      this.idle.splice(at, 1);
      --this.started;
      worker.terminate();
    }, IDLE_MILLISECONDS);
  }
}
