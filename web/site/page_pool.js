// The page's worker pool, as the page's address asks for it.
import { WorkerPool } from './worker_pool.js';

// ?workers=N and ?core=plain choose the pool's size and the core's build.
const options = new URLSearchParams(location.search);
export const coreChoice = options.get('core') ?? '';
export const pool = new WorkerPool(Number(options.get('workers')) || navigator.hardwareConcurrency || 2, coreChoice);
