// The page's test harness for the benchmarks, pointed at the web build and
// the bench build unless ADP_SITE_DIR and ADP_PROGRAMS_DIR say otherwise
// (the harness reads them as it loads, so they are set first).
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
process.env.ADP_SITE_DIR ??= path.join(root, 'build/web/site');
process.env.ADP_PROGRAMS_DIR ??= path.join(root, 'build/bench');

export const harness = await import('../web/test/harness.js');
