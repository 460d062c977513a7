// Runs the page's browser test when what it needs is there. Without it the
// test is skipped with one line saying what is missing (CTest's skip status),
// except under CI, where a missing piece is a failure.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromiumPath } from './chromium_path.js';

const SKIPPED = 77;
const here = path.dirname(fileURLToPath(import.meta.url));

function missing() {
  const site = process.env.ADP_SITE_DIR;
  if (!site || !existsSync(path.join(site, 'adp_core_simd.wasm')))
    return `no page built in ${site}: cmake --preset web && cmake --build --preset web`;
  try {
    createRequire(path.join(here, 'package.json')).resolve('playwright-core');
  } catch {
    return 'no playwright-core: (cd web/test && npm ci)';
  }
  if (!chromiumPath()) return 'no Chromium on PATH: install chromium, or set CHROMIUM to its path';
  return null;
}

const reason = missing();
if (reason) {
  const ci = Boolean(process.env.CI);
  console.log(`${ci ? 'failed' : 'skipped'}: ${reason}`);
  process.exit(ci ? 1 : SKIPPED);
}
const run = spawnSync(process.execPath, ['--test', path.join(here, 'page.test.js')], { stdio: 'inherit' });
process.exit(run.status ?? 1);
