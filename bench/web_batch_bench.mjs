// The page on a batch of many short files against adptool on the same
// cores, at every level: real recordings nobody here made, as a game's
// sound folder holds them:
// - supertux-data's sound effects (/usr/share/games/supertux2/sounds, WAV
//   and Ogg Vorbis, 0.1 to 10 s);
// - `clips` files of 1 to 6 s cut from supertux-data's music
//   (bench/cut_sounds);
// - `tracks` one-minute cuts of that music (the first minute of each track,
//   joined where a track is shorter; bench/join_sounds).
// The page's time runs from the files being chosen to its archive being
// offered (every row done), adptool's over its whole run, one run each.
// Each batch's first row is the browser's own floor: the files chosen and
// each read whole in a worker of its own page, one per processor, and
// nothing else, against the work no encoder avoids (bench/batch_floor).
//
//   node bench/web_batch_bench.mjs [clips] [tracks]   (default 500 clips, 40 tracks)
//
// ADP_LEAD_MS=500: the files come that long after a drag reaches the page
// (whose workers start as it does), as a user's drop comes; by default they
// are chosen with nothing before.
//
// Needs the web build (build/web/site), the bench build (build/bench) and
// web/test's npm packages.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import { harness } from './page_harness.mjs';
import { supertuxMusic } from './recordings.mjs';

const {
  chooseLevel,
  launchBrowser,
  longestTask,
  openPage,
  pickFiles,
  startServer,
  temporaryDirectory,
  watchLongTasks,
} = harness;

const clips = Number(process.argv[2] ?? 500);
const lead = Number(process.env.ADP_LEAD_MS ?? 0);
const tracks = Number(process.argv[3] ?? 40);
const bench = path.join(process.env.ADP_PROGRAMS_DIR, 'bench');
const adptool = path.join(process.env.ADP_PROGRAMS_DIR, 'adptool', 'adptool');
const scratch = temporaryDirectory();
const file = (name) => path.join(scratch.directory, name);

function runOrFail(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${result.stderr}`);
}

const music = supertuxMusic();
mkdirSync(file('clips'));
runOrFail(path.join(bench, 'cut_sounds'), [file('clips'), String(clips), ...music]);
mkdirSync(file('tracks'));
for (let track = 0; track < tracks; ++track) {
  const from = [...music.slice(track % music.length), ...music.slice(0, track % music.length)];
  runOrFail(path.join(bench, 'join_sounds'), [file(`tracks/${String(track).padStart(2, '0')}.wav`), '60', ...from]);
}
const effectsFolder = '/usr/share/games/supertux2/sounds';
// One file of each name: grow and splash are there as WAV and as Ogg, and
// both programs refuse a second input for one output.
const stems = new Set();
const effects = readdirSync(effectsFolder)
  .filter((name) => /\.(wav|ogg)$/.test(name))
  .sort()
  .filter((name) => !stems.has(name.replace(/\.[^.]*$/, '')) && stems.add(name.replace(/\.[^.]*$/, '')))
  .map((name) => path.join(effectsFolder, name));
const inFolder = (folder) =>
  readdirSync(folder)
    .sort()
    .map((name) => path.join(folder, name));
const batches = [
  [`supertux-data's ${effects.length} effects`, effects],
  [`${clips} clips of 1 to 6 s`, inFolder(file('clips'))],
  [`${tracks} one-minute tracks`, inFolder(file('tracks'))],
];

const server = await startServer(process.env.ADP_SITE_DIR);
const browser = await launchBrowser();

async function pageSeconds(files, level) {
  const { page } = await openPage(browser, server.url);
  await chooseLevel(page, level);
  // The longest task on the page's thread through the batch (the page
  // answers within 50 ms while it works).
  await watchLongTasks(page);
  if (lead > 0) {
    await page.dispatchEvent('#drop-zone', 'dragenter');
    await page.waitForTimeout(lead);
  }
  const started = performance.now();
  await pickFiles(page, files);
  await page.waitForFunction(
    (count) => {
      const button = document.querySelector('.batch .download-batch');
      return button && !button.disabled && document.querySelectorAll('li.file[data-state="done"]').length === count;
    },
    files.length,
    { timeout: 1800000, polling: 50 },
  );
  const seconds = (performance.now() - started) / 1000;
  const workers = await page.locator('#engine').textContent();
  const longest = await longestTask(page);
  await page.context().close();
  return { seconds, longest, workers: /(\d+) workers?/.exec(workers)[1] };
}

// The files handed to a page and read whole, each in the next free worker
// of one per processor: what any page that encodes them does first.
async function browserFloorSeconds(files) {
  const { page } = await openPage(browser, server.url);
  await page.evaluate(() => {
    const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, id: 'floor' });
    document.body.append(input);
    const source = 'onmessage = ({ data }) => data.arrayBuffer().then((bytes) => postMessage(bytes.byteLength));';
    const address = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const workers = Array.from({ length: navigator.hardwareConcurrency }, () => new Worker(address));
    input.addEventListener('change', () => {
      const list = [...input.files];
      let next = 0;
      let done = 0;
      window.floorRead = new Promise((resolve) => {
        const give = (worker) => next < list.length && worker.postMessage(list[next++]);
        for (const worker of workers) {
          worker.onmessage = () => (++done === list.length ? resolve() : give(worker));
          give(worker);
        }
      });
    });
  });
  const started = performance.now();
  await page.setInputFiles('#floor', files);
  await page.evaluate(() => window.floorRead);
  const seconds = (performance.now() - started) / 1000;
  await page.context().close();
  return seconds;
}

// batch_floor takes a folder: the batch's files, linked into one.
let floors = 0;
function floorSeconds(files) {
  const folder = file(`floor-input-${floors++}`);
  mkdirSync(folder);
  for (const name of files) symlinkSync(name, path.join(folder, path.basename(name)));
  const started = performance.now();
  runOrFail(path.join(bench, 'batch_floor'), [folder, file(`floor-output-${floors}`)]);
  return (performance.now() - started) / 1000;
}

function adptoolSeconds(files, level) {
  const flag = { fast: ['--fast'], normal: [], best: ['--best'] }[level];
  const started = performance.now();
  runOrFail(adptool, ['encode', '-q', '-f', ...flag, ...files, '-o', file('out')]);
  return (performance.now() - started) / 1000;
}

console.log("| batch | level | adptool | page | page / adptool | longest task on the page's thread |");
console.log('|---|---|---|---|---|---|');
let workers;
for (const [label, files] of batches.filter(([, files]) => files.length > 0)) {
  const floor = floorSeconds(files);
  const browserFloor = await browserFloorSeconds(files);
  console.log(
    `| ${label} | the work no encoder avoids (batch_floor; the page: files read in workers) | ${floor.toFixed(2)} s | ` +
      `${browserFloor.toFixed(2)} s | ${(browserFloor / floor).toFixed(2)}x | |`,
  );
  for (const level of ['fast', 'normal', 'best']) {
    const native = adptoolSeconds(files, level);
    const shown = await pageSeconds(files, level);
    workers = shown.workers;
    const ratio = shown.seconds / native;
    console.log(
      `| ${label} | ${level} | ${native.toFixed(2)} s | ${shown.seconds.toFixed(2)} s | ` +
        `${ratio.toFixed(2)}x${ratio <= 1.5 ? '' : browserFloor / native > 1.5 ? " (target 1.5x: missed; the browser's floor alone is above it)" : ' (target 1.5x: missed)'} | ` +
        (shown.longest > 0 ? `${shown.longest} ms |` : 'none over 50 ms |'),
    );
  }
}
console.log(
  `The page on ${workers} workers, adptool on ${spawnSync('nproc', { encoding: 'utf8' }).stdout.trim()} cores.`,
);
await browser.close();
server.stop();
scratch.remove();
