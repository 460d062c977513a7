// The browser page's speed against the native encoder, on one thread each:
// a generated five-minute 22050 Hz mono file encoded at every level by the
// page's worker (WebAssembly) and by level_timing (the same call, native),
// and the time from dropping a three-minute 44.1 kHz stereo MP3 on the page
// to its download being offered, at the default level. Each side's time is
// the fastest of two runs. With a recording named, it is encoded instead of
// the generated file, as adptool reads it (22050 Hz mono). Then the page on
// all the workers the browser allows against adptool on all cores: a
// generated file of `long-seconds` (22050 Hz mono) at best, from drop to
// download against adptool encode --best's whole run, the fastest of two
// each. With a folder of recordings named, their first `long-seconds`, read
// as adptool reads them and joined in name order, are encoded instead.
//
//   node bench/web_bench.mjs [seconds] [song-seconds] [recording] [long-seconds] [recordings-folder]
//
// Needs the web build (build/web/site), the bench build (build/bench) and
// web/test's npm packages.
import { spawnSync } from 'node:child_process';
import { copyFileSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { harness } from './page_harness.mjs';

const { chooseLevel, finished, launchBrowser, openPage, pickFiles, startServer, temporaryDirectory, run } = harness;

const seconds = process.argv[2] ?? '300';
const songSeconds = process.argv[3] ?? '180';
const recording = process.argv[4] || undefined;
const longSeconds = process.argv[5] ?? '1800';
const longFolder = process.argv[6];

// Recordings read as adptool reads them (22050 Hz mono WAV, 44-byte header)
// joined into one WAV of `seconds`.
function joinedRecordings(folder, seconds, output) {
  const wanted = Number(seconds) * 22050 * 2;
  const parts = [];
  let bytes = 0;
  const names = readdirSync(folder, { recursive: true })
    .filter((name) => /\.(ogg|flac|wav)$/.test(name))
    .sort();
  for (const name of names) {
    if (bytes >= wanted) break;
    run('mixdown', [path.join(folder, name), file('part.wav')], scratch.directory);
    const data = readFileSync(file('part.wav')).subarray(44);
    parts.push(data.subarray(0, Math.min(data.length, wanted - bytes)));
    bytes += parts.at(-1).length;
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + bytes, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(22050, 24);
  header.writeUInt32LE(44100, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(bytes, 40);
  writeFileSync(output, Buffer.concat([header, ...parts]));
  return `${(bytes / 44100).toFixed(0)} s of ${folder}'s recordings (${parts.length} files) joined`;
}
const scratch = temporaryDirectory();
const file = (name) => path.join(scratch.directory, name);

try {
  if (recording) run('mixdown', [path.resolve(recording), file('five.wav')], scratch.directory);
  else run('makesound', [file('five.wav'), seconds, '22050', '1', 'music'], scratch.directory);
  run('makesound', [file('song.mp3'), songSeconds, '44100', '2', 'speech-music'], scratch.directory);
  const timing = spawnSync(path.join(process.env.ADP_PROGRAMS_DIR, 'bench/level_timing'), [file('five.wav'), '2'], {
    encoding: 'utf8',
  });
  if (timing.status !== 0) throw new Error(`level_timing: ${timing.stderr}`);
  const native = Object.fromEntries(
    timing.stdout
      .trim()
      .split('\n')
      .map((line) => {
        const [level, took, samples, snr] = line.split(' ');
        return [level, { seconds: Number(took), samples: Number(samples), snr }];
      }),
  );

  const server = await startServer(process.env.ADP_SITE_DIR);
  const browser = await launchBrowser();
  try {
    // One worker: the page would spread one file over them all.
    const { page } = await openPage(browser, `${server.url}?workers=1`);
    console.log(
      `${recording ?? `${seconds} s of generated 22050 Hz mono music`}, one thread each (${await page
        .locator('#engine')
        .textContent()})`,
    );
    console.log('level    native s   browser s   browser/native speed   SNR native/browser   target 1/3');
    for (const level of ['fast', 'normal', 'best']) {
      // The fastest of two runs, as on the native side: the first run of a
      // new module also waits for the browser's optimizing compiler.
      let browserSeconds = Infinity;
      let shown;
      for (const run of [1, 2]) {
        const name = `five-${level}-${run}.wav`;
        copyFileSync(file('five.wav'), file(name));
        await chooseLevel(page, level);
        await pickFiles(page, [file(name)]);
        shown = await finished(page, name, 3600000);
        if (shown.state !== 'done') throw new Error(`${name}: ${shown.status}`);
        browserSeconds = Math.min(browserSeconds, Number(shown.data.encodeSeconds));
      }
      const ratio = native[level].seconds / browserSeconds;
      console.log(
        `${level.padEnd(8)} ${native[level].seconds.toFixed(3).padStart(8)}   ${browserSeconds.toFixed(3).padStart(9)}` +
          `   ${ratio.toFixed(2).padStart(20)}   ${`${native[level].snr} / ${shown.data.snr}`.padStart(18)}` +
          `   ${ratio >= 1 / 3 ? 'met' : 'MISSED'}`,
      );
    }
    await chooseLevel(page, 'normal');
    await pickFiles(page, [file('song.mp3')]);
    const song = await finished(page, 'song.mp3', 3600000);
    if (song.state !== 'done') throw new Error(`song.mp3: ${song.status}`);
    console.log(
      `${songSeconds} s 44.1 kHz stereo MP3, normal level: ${song.data.seconds} s from drop to download ` +
        `(${song.data.encodeSeconds} s of it encoding)`,
    );
    await page.context().close();

    let longName = `${longSeconds} s of generated 22050 Hz mono`;
    if (longFolder) longName = joinedRecordings(longFolder, longSeconds, file('long.wav'));
    else run('makesound', [file('long.wav'), longSeconds, '22050', '1', 'speech-music'], scratch.directory);
    const { page: spread } = await openPage(browser, server.url);
    const workers = await spread.evaluate(() => navigator.hardwareConcurrency);
    await chooseLevel(spread, 'best');
    let spreadSeconds = Infinity;
    let helpers = 0;
    let awaited = 0;
    for (const round of [1, 2]) {
      const name = `long-${round}.wav`;
      copyFileSync(file('long.wav'), file(name));
      await pickFiles(spread, [file(name)]);
      const shown = await finished(spread, name, 3600000);
      if (shown.state !== 'done') throw new Error(`${name}: ${shown.status}`);
      spreadSeconds = Math.min(spreadSeconds, Number(shown.data.seconds));
      helpers = Number(shown.data.helpers);
      awaited = Number(shown.data.awaited);
    }
    let nativeSeconds = Infinity;
    for (const round of [1, 2]) {
      const started = process.hrtime.bigint();
      run('adptool', ['encode', '--best', '-q', '-f', file('long.wav'), '-o', file('long.adp')], scratch.directory);
      nativeSeconds = Math.min(nativeSeconds, Number(process.hrtime.bigint() - started) / 1e9);
    }
    const times = spreadSeconds / nativeSeconds;
    console.log(
      `${longName}, at best, ${workers} processors: page ${spreadSeconds.toFixed(2)} s ` +
        `(${helpers + 1} workers; ${awaited} requests for samples waited for the reading), ` +
        `adptool ${nativeSeconds.toFixed(2)} s: ${times.toFixed(2)}x (target 1.5x: ${times <= 1.5 ? 'met' : 'MISSED'})`,
    );
  } finally {
    await browser.close();
    server.stop();
  }
} finally {
  scratch.remove();
}
