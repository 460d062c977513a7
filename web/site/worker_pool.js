// One worker per processor the browser reports, each on one file at a time.
// A job waits for a free worker before it starts, so that no more files are
// decoded and held in memory than there are workers to take them. A worker
// left with nothing to do is ended after a moment: its module's memory,
// grown for the largest file it took, cannot shrink otherwise.

const IDLE_MILLISECONDS = 1500;

export class WorkerPool {
  // `core` goes to the workers with every task: 'plain' loads the build
  // without SIMD. (Not in the worker's URL: a worker served from the offline
  // store takes the stored file's address, without its query.)
  constructor(size, core = '') {
    this.size = Math.max(1, size);
    this.core = core;
    this.idle = [];
    this.started = 0;
    this.waiting = [];
    this.nextId = 0;
  }

  // Runs job(run), where run(task, input, transfer) hands one task to the
  // job's worker and resolves with its result.
  async submit(job) {
    const worker = await this.take();
    try {
      return await job((task, input, transfer = []) => this.post(worker, task, input, transfer));
    } finally {
      this.give(worker);
    }
  }

  post(worker, task, input, transfer) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const listener = ({ data }) => {
        if (data.id !== id) return;
        worker.removeEventListener('message', listener);
        if (data.ok) resolve(data.result);
        else reject(new Error(data.message));
      };
      worker.addEventListener('message', listener);
      worker.postMessage({ id, task, input, core: this.core }, transfer);
    });
  }

  take() {
    if (this.idle.length > 0) {
      const worker = this.idle.pop();
      clearTimeout(worker.idleTimer);
      return Promise.resolve(worker);
    }
    if (this.started < this.size) {
      ++this.started;
      return Promise.resolve(new Worker(new URL('./adp_worker.js', import.meta.url), { type: 'module' }));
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
