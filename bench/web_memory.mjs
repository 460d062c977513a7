// The browser page's memory on a batch: 40 generated files of a minute each
// (44.1 kHz stereo WAV) encoded at the default level, the page's renderer
// process measured every 100 ms during the batch, and after it: 5 s, 30 s
// and a minute after, left alone, then after a garbage collection, and once
// its list is cleared. Each figure is given twice: the proportional set size
// (/proc/PID/smaps_rollup), and the private footprint that Chrome's Task
// Manager shows as the tab's memory (anonymous resident memory and swap,
// without the share of the browser's code and files). ADP_PAGE_QUERY is
// added to the page's address (?workers=4); ADP_LEVEL is the quality (fast,
// normal, best); ADP_ONE_FILE=1 measures the page in one file instead.
//
// With a folder named, its first `files` recordings in name order are the
// batch instead.
//
//   node bench/web_memory.mjs [files] [seconds] [folder]
//
// Needs the web build (build/web/site), the release build's tools and
// web/test's npm packages.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
process.env.ADP_SITE_DIR ??= path.join(root, 'build/web/site');
process.env.ADP_PROGRAMS_DIR ??= path.join(root, 'build/release');
const { finished, launchBrowser, openPage, pickFiles, run, startServer, temporaryDirectory } =
  await import('../web/test/harness.js');

const kilobytes = (pattern, text) => Number(pattern.exec(text)[1]) * 1024;

// The largest renderer process: the page's (the others are Chromium's own).
function pageMemory() {
  let largest = { pss: 0, footprint: 0 };
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      const pss = kilobytes(/^Pss:\s+(\d+) kB/m, readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const footprint = kilobytes(/^RssAnon:\s+(\d+) kB/m, status) + kilobytes(/^VmSwap:\s+(\d+) kB/m, status);
      if (pss > largest.pss) largest = { pss, footprint };
    } catch {
      // gone meanwhile
    }
  }
  return largest;
}

const count = Number(process.argv[2] ?? 40);
const seconds = process.argv[3] ?? '60';
const folder = process.argv[4];
const scratch = temporaryDirectory();
const server = await startServer(process.env.ADP_SITE_DIR);
const browser = await launchBrowser();
try {
  const files = [];
  if (folder) {
    const names = readdirSync(folder, { recursive: true }).filter((name) => /\.(ogg|flac|wav)$/.test(name));
    files.push(
      ...names
        .sort()
        .slice(0, count)
        .map((name) => path.join(folder, name)),
    );
  }
  for (let i = 1; !folder && i <= count; ++i) {
    files.push(path.join(scratch.directory, `file${i}.wav`));
    run('makesound', [files.at(-1), seconds, '44100', '2', 'speech-music', 'pcm16', String(i)], scratch.directory);
  }
  // ADP_ONE_FILE=1: the page in one file, opened as a file.
  const address = process.env.ADP_ONE_FILE
    ? `file://${path.join(process.env.ADP_SITE_DIR, '..', 'single', 'adp-page.html')}`
    : server.url;
  const { page } = await openPage(browser, address + (process.env.ADP_PAGE_QUERY ?? ''));
  if (process.env.ADP_LEVEL) await page.selectOption('#level', process.env.ADP_LEVEL);
  await page.waitForTimeout(1000);
  const idle = pageMemory();
  const peak = { pss: 0, footprint: 0 };
  const sampler = setInterval(() => {
    const now = pageMemory();
    peak.pss = Math.max(peak.pss, now.pss);
    peak.footprint = Math.max(peak.footprint, now.footprint);
  }, 100);
  const started = Date.now();
  await pickFiles(page, files);
  const ends = [];
  for (const file of files) ends.push({ file, ...(await finished(page, path.basename(file), 600000)) });
  const batchSeconds = (Date.now() - started) / 1000;
  // A row that failed weighs less: the figures count only with every row done.
  const undone = ends.filter(({ state }) => state !== 'done');
  clearInterval(sampler);
  // Left alone, as a user leaves it: the page's collector runs when it sees
  // fit, and the memory the ended workers leave is given back slowly.
  await page.waitForTimeout(5000);
  const after = pageMemory();
  await page.waitForTimeout(25000);
  const halfMinuteAfter = pageMemory();
  await page.waitForTimeout(30000);
  const minuteAfter = pageMemory();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await page.waitForTimeout(1000);
  const collected = pageMemory();
  await page.locator('#clear').click();
  await cdp.send('HeapProfiler.collectGarbage');
  await page.waitForTimeout(1000);
  const cleared = pageMemory();
  const mb = (memory) => `${(memory.pss / 1e6).toFixed(0)} MB (${(memory.footprint / 1e6).toFixed(0)} MB)`;
  console.log(
    `${folder ? `${files.length} files of ${folder}` : `${count} files of ${seconds} s`}, ${batchSeconds.toFixed(1)} s for the batch` +
      (undone.length ? `, ${undone.length} of them not done:` : ', all done'),
  );
  for (const { file, state, status } of undone) console.log(`  ${path.basename(file)}: ${state}, ${status}`);
  console.log('page, proportional set size (private footprint):');
  console.log(
    `  idle ${mb(idle)}, peak ${mb(peak)}; after the batch: 5 s ${mb(after)}, 30 s ${mb(halfMinuteAfter)}, ` +
      `a minute ${mb(minuteAfter)}, then collected ${mb(collected)}; the list cleared ${mb(cleared)}`,
  );
  if (undone.length) process.exitCode = 1;
} finally {
  await browser.close();
  server.stop();
  scratch.remove();
}
