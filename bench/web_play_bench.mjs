// Play on a long row of the page: the time from the click to the sound
// starting, the longest task on the page's thread meanwhile, and the
// renderer's memory then (proportional set size, as web_memory.mjs reads
// it). The file: `minutes` of supertux-data's music joined
// (/usr/share/games/supertux2/music, 44.1 kHz stereo WAV; bench/join_sounds),
// encoded at the fast level first.
//
//   node bench/web_play_bench.mjs [minutes]   (default 30)
//
// Needs the web build (build/web/site), the bench build (build/bench) and
// web/test's npm packages.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { harness } from './page_harness.mjs';
import { supertuxMusic } from './recordings.mjs';

const {
  chooseLevel,
  finished,
  launchBrowser,
  longestTask,
  openPage,
  pickFiles,
  startServer,
  temporaryDirectory,
  watchLongTasks,
} = harness;

const minutes = Number(process.argv[2] ?? 30);
const scratch = temporaryDirectory();
const long = path.join(scratch.directory, 'long.wav');
const music = supertuxMusic();
const joined = spawnSync(path.join(process.env.ADP_PROGRAMS_DIR, 'bench', 'join_sounds'), [
  long,
  String(minutes * 60),
  ...music,
]);
if (joined.status !== 0) throw new Error(`join_sounds: ${joined.stderr}`);

// The renderer's memory: the proportional set size of Chromium's renderer
// processes, in MB.
function rendererMegabytes() {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]) / 1024;
    } catch {
      // ended meanwhile
    }
  }
  return Math.round(total);
}

const server = await startServer(process.env.ADP_SITE_DIR);
const browser = await launchBrowser();
const { page } = await openPage(browser, server.url);
await chooseLevel(page, 'fast');
// The renderer's peak while it encodes, for the playing to be held to.
let encodingPeak = 0;
const sampling = setInterval(() => (encodingPeak = Math.max(encodingPeak, rendererMegabytes())), 200);
await pickFiles(page, [long]);
await finished(page, 'long.wav', 600000);
clearInterval(sampling);
await page.waitForTimeout(2000);
const before = rendererMegabytes();
await watchLongTasks(page);
const clicked = performance.now();
await page.locator('li.file .play').click();
await page.locator('li.file[data-playing="decoded"]').waitFor({ timeout: 120000 });
const waited = (performance.now() - clicked) / 1000;
await page.waitForTimeout(2000);
const playing = rendererMegabytes();
const longest = await longestTask(page);
console.log(
  `${minutes} minutes of supertux-data's music: Play started after ${waited.toFixed(2)} s, ` +
    `longest task ${longest > 0 ? `${longest} ms` : 'none over 50 ms'}, renderer ${before} MB before and ${playing} MB playing ` +
    `(${encodingPeak} MB at the peak of its encoding)`,
);
await browser.close();
server.stop();
scratch.remove();
