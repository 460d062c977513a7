// The page in a real browser, checked against the native programs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  statSync,
  truncateSync,
  writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  SITE,
  chooseLevel,
  download,
  downloadOf,
  dropFiles,
  finished,
  launchBrowser,
  bytesOffered,
  linkedBytes,
  openPage,
  pickFiles,
  row,
  run,
  startServer,
  temporaryDirectory,
} from './harness.js';

let server;
let browser;
let scratch;
const file = (name) => path.join(scratch.directory, name);

// "SNR against x: 31.4 dB over 66150 samples, peak absolute error 1234"
function snrLine(text) {
  const found = /: (-?[\d.]+|-?inf) dB over (\d+) samples?, peak absolute error (\d+)/.exec(text);
  assert.ok(found, `no SNR in: ${text}`);
  return { snr: found[1], samples: Number(found[2]), peak: Number(found[3]) };
}

before(async () => {
  assert.ok(SITE && process.env.ADP_PROGRAMS_DIR, 'ADP_SITE_DIR and ADP_PROGRAMS_DIR must be set');
  assert.ok(
    existsSync(path.join(SITE, 'adp_core_simd.wasm')),
    `no page in ${SITE}: cmake --preset web && cmake --build --preset web`,
  );
  scratch = temporaryDirectory();
  server = await startServer(SITE);
  browser = await launchBrowser();
  run('makesound', [file('speech.wav'), '3', '22050', '1', 'speech'], scratch.directory);
});

after(async () => {
  await browser?.close();
  server?.stop();
  scratch?.remove();
});

// A batch's archive, as Python's zipfile and Info-ZIP's unzip read it.
function archiveListing(bytes) {
  writeFileSync(file('all.zip'), bytes);
  const python = execFileSync(
    'python3',
    [
      '-c',
      'import sys, zipfile, hashlib, time\n' +
        'z = zipfile.ZipFile(sys.argv[1])\n' +
        'for i in z.infolist():\n' +
        '  print(i.filename, hashlib.sha256(z.read(i)).hexdigest(), time.mktime(i.date_time + (0, 0, -1)), i.flag_bits & 0x800, sep="\\t")',
      file('all.zip'),
    ],
    { encoding: 'utf8' },
  );
  const unzip = execFileSync('unzip', ['-Z1', file('all.zip')], { encoding: 'utf8' });
  return {
    entries: python
      .trim()
      .split('\n')
      .map((line) => line.split('\t')),
    unzip: unzip.trim().split('\n'),
  };
}

// A tone the browser records as `mimeType` for `milliseconds`: a file of a
// container libsndfile cannot read.
async function recordedTone(page, mimeType, milliseconds) {
  const bytes = await page.evaluate(
    async ({ mimeType, milliseconds }) => {
      const context = new AudioContext();
      const tone = context.createOscillator();
      const destination = context.createMediaStreamDestination();
      tone.connect(destination);
      tone.start();
      const recorder = new MediaRecorder(destination.stream, { mimeType });
      const pieces = [];
      recorder.ondataavailable = ({ data }) => pieces.push(data);
      const stopped = new Promise((resolve) => (recorder.onstop = resolve));
      recorder.start();
      await new Promise((resolve) => setTimeout(resolve, milliseconds));
      recorder.stop();
      await Promise.race([stopped, new Promise((_, fail) => setTimeout(() => fail(new Error('no recording')), 10000))]);
      return [...new Uint8Array(await new Blob(pieces).arrayBuffer())];
    },
    { mimeType, milliseconds },
  );
  return Buffer.from(bytes);
}

describe('encoding', () => {
  test("a 22050 Hz mono 16-bit WAV gives adptool encode's bytes and adp2wav's figures at every level", async () => {
    const { page, problems } = await openPage(browser, server.url);
    const flags = { fast: ['--fast'], normal: [], best: ['--best'], shaped: ['--shaped'] };
    for (const level of Object.keys(flags)) {
      const input = file(`speech-${level}.wav`);
      copyFileSync(file('speech.wav'), input);
      run('adptool', ['encode', '-q', ...flags[level], input, '-o', file(`native-${level}.adp`)]);
      await chooseLevel(page, level);
      await pickFiles(page, [input]);
      const shown = await finished(page, `speech-${level}.wav`);
      assert.equal(shown.state, 'done', shown.status);
      const adp = await downloadOf(page, `speech-${level}.wav`);
      assert.equal(adp.name, `speech-${level}.adp`);
      assert.ok(adp.bytes.equals(readFileSync(file(`native-${level}.adp`))), `${level}: the bytes differ`);

      writeFileSync(file(`web-${level}.adp`), adp.bytes);
      const line = snrLine(run('adp2wav', ['--reference', input, file(`web-${level}.adp`), file('decoded.wav')]));
      assert.equal(shown.data.snr, line.snr);
      assert.equal(Number(shown.data.peakError), line.peak);
      assert.match(shown.figures, new RegExp(`SNR ${line.snr} dB, peak error ${line.peak}`));
    }
    // Two channels at 22050 Hz: mixed by their mean as adptool mixes them.
    run('makesound', [file('pair-22050.wav'), '2', '22050', '2', 'speech-music'], scratch.directory);
    run('adptool', ['encode', '-q', '--fast', file('pair-22050.wav'), '-o', file('pair-native.adp')]);
    await chooseLevel(page, 'fast');
    await pickFiles(page, [file('pair-22050.wav')]);
    assert.equal((await finished(page, 'pair-22050.wav')).state, 'done');
    assert.ok((await downloadOf(page, 'pair-22050.wav')).bytes.equals(readFileSync(file('pair-native.adp'))));
    assert.deepEqual(problems, []);
    await page.context().close();
  });

  // Read by the same libsndfile and resampled by the same libsoxr as adptool
  // reads and resamples them: the same samples, so the same bytes. MP3 alone
  // may differ in a few samples by one step: the MP3 decoder computes its
  // gains with the C library's pow, whose last bits differ between the
  // system's C library and the browser build's.
  test("every format adptool reads gives adptool encode's bytes at every level", async () => {
    const made = [
      ['wav8-22k.wav', '22050', '1', 'pcm8'],
      ['wav16-44k-stereo.wav', '44100', '2', 'pcm16'],
      ['wav24-48k.wav', '48000', '1', 'pcm24'],
      ['wav32-44k.wav', '44100', '1', 'pcm32'],
      ['float-32k-stereo.wav', '32000', '2', 'float'],
      ['extensible-44k-stereo.wav', '44100', '2', 'extensible'],
      ['rf64-22k-stereo.rf64', '22050', '2', 'pcm16'],
      ['aiff-11k.aiff', '11025', '1', 'pcm16'],
      ['flac-96k-stereo.flac', '96000', '2', 'pcm24'],
      ['wav-48k-six.wav', '48000', '6', 'pcm16'],
    ];
    const folder = file('formats');
    mkdirSync(folder);
    for (const [name, rate, channels, subtype] of made) {
      run('makesound', [path.join(folder, name), '1', rate, channels, 'music', subtype], scratch.directory);
    }
    // Cut short by 50 samples, less than makes a file damaged: it reads to
    // fewer samples than it declares, which a search planned from the
    // declared length must notice.
    const cut = path.join(folder, 'wav16-22k-cut.wav');
    run('makesound', [cut, '1', '22050', '1', 'music'], scratch.directory);
    truncateSync(cut, statSync(cut).size - 100);
    // Lossy files are fixed ones, real music from other encoders among them:
    // their decoders round alike only where built alike, which these bytes
    // check.
    const fixtures = path.join(import.meta.dirname, '../../tests/data/encoding');
    for (const name of readdirSync(fixtures)) copyFileSync(path.join(fixtures, name), path.join(folder, name));
    const inputs = readdirSync(folder).sort();
    assert.equal(inputs.length, 17);
    const flags = { fast: ['--fast'], normal: [], best: ['--best'] };
    for (const [level, flag] of Object.entries(flags)) {
      run('adptool', ['encode', ...flag, folder, '-o', file(`formats-${level}`)]);
      const { page, problems } = await openPage(browser, server.url);
      await chooseLevel(page, level);
      await pickFiles(
        page,
        inputs.map((name) => path.join(folder, name)),
      );
      const differing = [];
      for (const name of inputs) {
        const shown = await finished(page, name);
        assert.equal(shown.state, 'done', `${name}: ${shown.status}`);
        assert.equal(shown.data.source, 'libsndfile');
        const adp = await linkedBytes(page, name);
        const native = readFileSync(path.join(file(`formats-${level}`), adp.name));
        if (!adp.bytes.equals(native)) differing.push(name);
      }
      assert.deepEqual(differing, [], `${level}: these differ from adptool's`);
      assert.deepEqual(problems, []);
      await page.context().close();
    }
  });

  // One file alone: its segments go to the spare workers, and the bytes are
  // adptool's at every search level. A file that comes meanwhile gets a
  // worker back; a cancelled search ends and leaves the pool whole.
  test("a long file's search is spread over the spare workers and gives adptool's bytes", async () => {
    run('makesound', [file('spread.flac'), '40', '22050', '2', 'speech-music', 'pcm16'], scratch.directory);
    for (const [level, flag] of [
      ['normal', []],
      ['best', ['--best']],
      ['shaped', ['--shaped']],
    ]) {
      run('adptool', ['encode', ...flag, file('spread.flac'), '-o', file(`spread-${level}.adp`)]);
      const { page, problems } = await openPage(browser, `${server.url}?workers=4`);
      await chooseLevel(page, level);
      await pickFiles(page, [file('spread.flac')]);
      const shown = await finished(page, 'spread.flac');
      assert.equal(shown.state, 'done', shown.status);
      assert.equal(shown.data.helpers, '3', level);
      if (level === 'normal') {
        // A few seconds are one worker's: spreading them cost more than it saved.
        await pickFiles(page, [file('speech.wav')]);
        assert.equal((await finished(page, 'speech.wav')).data.helpers, '0');
      }
      assert.ok(
        (await linkedBytes(page, 'spread.flac')).bytes.equals(readFileSync(file(`spread-${level}.adp`))),
        level,
      );
      if (level === 'best') {
        // Cancelled with its helpers at work; then five files at once: three
        // are taken, and the one of them read last waits while the other two
        // are searched. That one and the last, still waiting for its turn to
        // be read, are cancelled: both end before any search does.
        await pickFiles(page, [file('spread.flac')]);
        await page.locator('li.file[data-name="spread.flac"][data-state="working"][data-progress]').waitFor();
        await page.locator('li.file[data-state="working"] .cancel').click();
        await page.locator('li.file[data-state="cancelled"]').waitFor();
        const copies = [1, 2, 3, 4, 5].map((copy) => file(`spread-${copy}.flac`));
        for (const copy of copies) copyFileSync(file('spread.flac'), copy);
        await pickFiles(page, copies);
        const waiting = page.locator('li.file', { hasText: 'read, waiting for the searches before it' });
        await waiting.waitFor();
        // Rows 0 and 1: the first file, and the cancelled one.
        const rows = page.locator('li.file');
        for (const queued of [5, 6]) assert.equal(await rows.nth(queued).locator('.status').textContent(), 'waiting');
        await rows.nth(6).locator('.cancel').click();
        await waiting.locator('.cancel').click();
        await page.locator('li.file[data-state="cancelled"]').nth(2).waitFor();
        const done = page.locator('li.file[data-state="done"]');
        assert.equal(await done.count(), 1);
        await done.nth(3).waitFor({ timeout: 120000 });
        for (const row of [1, 2, 3]) {
          const again = await bytesOffered(done.nth(row));
          assert.ok(again.bytes.equals(readFileSync(file('spread-best.adp'))), `row ${row}`);
        }
      }
      assert.deepEqual(problems, []);
      await page.context().close();
    }
  });

  // adptool's options, on the page: --stereo, --channel, --gain; and a
  // finished row encoded again at another quality, in place.
  test("stereo output, a channel alone and a gain give adptool's bytes; a row is encoded again in place", async () => {
    run('makesound', [file('options.wav'), '1', '44100', '2', 'speech-music'], scratch.directory);
    const native = (name, flags) => {
      run('adptool', ['encode', '-q', ...flags, file('options.wav'), '-o', file(name)]);
      return readFileSync(file(name));
    };
    const cases = [
      ['stereo best', { output: 'stereo', level: 'best' }, ['--stereo', '--best']],
      ['channel 2, -6 dB', { channel: '2', gain: '-6' }, ['--channel', '2', '--gain', '-6', '--fast']],
      // A decimal comma, as many keyboards write it.
      ['-3,5 dB', { gain: ' -3,5' }, ['--gain', '-3.5', '--fast']],
    ];
    for (const [label, controls, flags] of cases) {
      const { page, problems } = await openPage(browser, server.url);
      await chooseLevel(page, controls.level ?? 'fast');
      if (controls.output) await page.selectOption('#output', controls.output);
      if (controls.channel) await page.selectOption('#channel', controls.channel);
      if (controls.gain) await page.fill('#gain', controls.gain);
      await pickFiles(page, [file('options.wav')]);
      const shown = await finished(page, 'options.wav');
      assert.equal(shown.state, 'done', `${label}: ${shown.status}`);
      const adp = await linkedBytes(page, 'options.wav');
      assert.ok(adp.bytes.equals(native(`${label}.adp`, flags)), `${label}: the bytes differ`);
      // The gain used, on the row's figures.
      const gain = flags[flags.indexOf('--gain') + 1];
      if (flags.includes('--gain')) assert.match(shown.figures, new RegExp(`, gain ${gain} dB, `));
      else assert.doesNotMatch(shown.figures, /gain/);
      if (controls.output === 'stereo') {
        // Both channels' figures, as adptool prints them.
        assert.match(shown.figures, /stereo ADP from .* SNR [\d.]+ dB and [\d.]+ dB/);
        // Encoded again at fast, in place: the row and the batch's archive
        // take the new bytes.
        await row(page, 'options.wav').locator('.again-level').selectOption('fast');
        await row(page, 'options.wav').locator('.again').click();
        await page.locator('li.file[data-level="fast"][data-state="done"]').waitFor();
        const again = await linkedBytes(page, 'options.wav');
        assert.ok(again.bytes.equals(native('stereo fast.adp', ['--stereo', '--fast'])), 'again: the bytes differ');
        await page.waitForFunction(() => !document.querySelector('.batch .download-batch').disabled);
        const archive = await download(page, () => page.locator('.batch .download-batch').click());
        const { entries } = archiveListing(archive.bytes);
        const sha = (bytes) => execFileSync('sha256sum', { input: bytes, encoding: 'utf8' }).split(' ')[0];
        assert.deepEqual(
          entries.map(([name, hash]) => [name, hash]),
          [['options.adp', sha(again.bytes)]],
        );
        assert.equal(await page.locator('.file').count(), 1);
      }
      assert.deepEqual(problems, []);
      await page.context().close();
    }
    // What adptool refuses, the page refuses in its words, and encodes
    // nothing until the field is mended.
    const { page } = await openPage(browser, server.url);
    for (const refused of ['100', '-60.5', '1,2,3', '6 dB', '0x10']) {
      await page.fill('#gain', refused);
      assert.equal(await page.locator('#gain').getAttribute('aria-invalid'), 'true', refused);
      await pickFiles(page, [file('options.wav')]);
      await page.waitForFunction(() => document.querySelector('#announcer').textContent !== '');
      assert.equal(
        await page.locator('#announcer').textContent(),
        'Gain takes a number of dB from -60 to 60: nothing was encoded.',
      );
      assert.equal(await page.locator('li.file').count(), 0, refused);
      await page.evaluate(() => (document.querySelector('#announcer').textContent = ''));
    }
    assert.match(await page.locator('#gain-problem').textContent(), /^Gain takes a number of dB from -60 to 60/);
    await page.fill('#gain', '60');
    assert.ok(await page.locator('#gain-problem').isHidden());
    await page.context().close();
  });

  // WebM is one: the browser records it, and decodes it.
  test('a file libsndfile cannot read is decoded by the browser, and its row says so', async () => {
    const { page, problems } = await openPage(browser, server.url);
    const bytes = await recordedTone(page, 'audio/webm;codecs=opus', 1000);
    await page.evaluate(
      (recorded) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(recorded)], 'tone.webm', { type: 'audio/webm' }));
        const zone = document.querySelector('#drop-zone');
        zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      },
      [...bytes],
    );
    const shown = await finished(page, 'tone.webm');
    assert.equal(shown.state, 'done', shown.status);
    assert.equal(shown.data.source, 'browser');
    assert.match(shown.figures, /decoded by the browser/);
    assert.deepEqual(problems, []);
    await page.context().close();
  });

  test('bad files get their message on their row while the others finish', async () => {
    writeFileSync(file('notes.txt'), 'These are not sounds.\n');
    writeFileSync(file('empty.wav'), '');
    writeFileSync(file('short.adp'), 'ADP');
    copyFileSync(file('speech.wav'), file('good.wav'));
    writeFileSync(file('huge.adp'), Buffer.alloc(64));
    writeFileSync(file('huge.bin'), Buffer.alloc(64));
    copyFileSync(file('speech.wav'), file('voice.adp'));
    // One worker, so that a worker not given back after a failure stalls
    // every file after it.
    const { page } = await openPage(browser, `${server.url}?workers=1`);
    assert.match(await page.locator('#engine').textContent(), /on 1 worker of this browser\./);
    // The browser's answer to reading a file larger than it can hold, given
    // for the file named huge (sound files are read a piece at a time).
    await page.evaluate(() => {
      const read = Blob.prototype.arrayBuffer;
      Blob.prototype.arrayBuffer = function () {
        if (this.name?.startsWith('huge.')) return Promise.reject(new RangeError('Array buffer allocation failed'));
        return read.call(this);
      };
    });
    const names = ['notes.txt', 'empty.wav', 'short.adp', 'voice.adp', 'huge.adp', 'huge.bin', 'good.wav'];
    await pickFiles(page, names.map(file));
    const expected = {
      // adptool's words: neither libsndfile nor the browser reads it.
      'notes.txt': 'cannot read it (Format not recognised.)',
      'empty.wav': 'empty file',
      // adptool info's refusals.
      'short.adp': 'is shorter than the 16-byte ADP header',
      'voice.adp': 'is a WAV file, not ADP',
      'huge.adp': "too long for this browser's memory",
      // Not read whole for the browser's decoder, which would not take it.
      'huge.bin': 'cannot read it (Format not recognised.)',
    };
    for (const [name, message] of Object.entries(expected)) {
      const shown = await finished(page, name);
      assert.equal(shown.state, 'failed');
      assert.equal(shown.status, message);
    }
    assert.equal((await finished(page, 'good.wav', 30000)).state, 'done');
    await page.context().close();
  });

  test('a batch offers its files in one ZIP archive once all are done, in the order given, dated now', async () => {
    copyFileSync(file('speech.wav'), file('one.wav'));
    run('makesound', [file('two.flac'), '1', '22050', '1', 'music'], scratch.directory);
    copyFileSync(file('speech.wav'), file('Überspur ♪.wav'));
    const { page } = await openPage(browser, server.url);
    await chooseLevel(page, 'best');
    const started = Date.now() / 1000;
    await pickFiles(page, [file('two.flac'), file('one.wav'), file('Überspur ♪.wav')]);
    const button = page.locator('.batch .download-batch');
    // Mid-batch it says how many are ready, and offers nothing.
    assert.match(await button.textContent(), /^\d of 3 ready$/);
    assert.equal(await button.isDisabled(), true);
    for (const name of ['two.flac', 'one.wav', 'Überspur ♪.wav']) await finished(page, name);
    await page.waitForFunction(() => !document.querySelector('.batch .download-batch').disabled);
    assert.equal(await button.textContent(), 'Download all 3 as a ZIP file');
    const sha = (bytes) => execFileSync('sha256sum', { input: bytes, encoding: 'utf8' }).split(' ')[0];
    const singles = [];
    for (const name of ['two.flac', 'one.wav', 'Überspur ♪.wav']) singles.push(await linkedBytes(page, name));
    const archive = await download(page, () => button.click());
    assert.equal(archive.name, 'adp-files.zip');
    const { entries, unzip } = archiveListing(archive.bytes);
    assert.deepEqual(
      entries.map(([name, hash]) => [name, hash]),
      singles.map(({ name, bytes }) => [name, sha(bytes)]),
    );
    assert.deepEqual(unzip, ['two.adp', 'one.adp', 'Überspur ♪.adp']);
    for (const [, , seconds, utf8] of entries) {
      assert.ok(Math.abs(Number(seconds) - started) < 120, `dated ${seconds}, made at ${started}`);
      assert.equal(utf8, '2048');
    }
    await page.context().close();
  });

  test('a chosen or dropped folder is walked: its sound files encoded, the rest skipped and counted, its tree kept in the archive', async () => {
    const tree = file('Sounds');
    mkdirSync(path.join(tree, 'voices', 'deep'), { recursive: true });
    copyFileSync(file('speech.wav'), path.join(tree, 'a.wav'));
    run('makesound', [path.join(tree, 'voices', 'b.flac'), '1', '44100', '2', 'music'], scratch.directory);
    copyFileSync(file('speech.wav'), path.join(tree, 'voices', 'deep', 'a.wav'));
    writeFileSync(path.join(tree, 'notes.txt'), 'not a sound\n');
    writeFileSync(path.join(tree, 'voices', 'cover.jpg'), 'not a sound either\n');
    run('adptool', ['encode', '-q', '--fast', tree, '-o', file('Sounds-native')]);
    for (const given of [(page) => page.setInputFiles('#folder-input', tree), (page) => dropFiles(page, [tree])]) {
      await walked(given);
    }
  });

  test('a walk takes what the browser decodes, makes each output name once, and says when it found nothing', async () => {
    const voices = file('Voices');
    const empty = file('Empty');
    mkdirSync(voices, { recursive: true });
    mkdirSync(empty, { recursive: true });
    copyFileSync(file('speech.wav'), path.join(voices, 'voice.wav'));
    run('makesound', [path.join(voices, 'voice.aiff'), '1', '44100', '1', 'music'], scratch.directory);
    writeFileSync(path.join(voices, 'notes.txt'), 'not a sound\n');
    writeFileSync(path.join(empty, 'cover.jpg'), 'not a sound\n');
    run('adptool', ['encode', '-q', '--fast', path.join(voices, 'voice.aiff'), '-o', file('voice-native.adp')]);
    {
      // An MP4 audio file, which libsndfile cannot read.
      const { page } = await openPage(browser, server.url);
      const bytes = await recordedTone(page, 'audio/mp4;codecs=opus', 500);
      writeFileSync(path.join(voices, 'tone.m4a'), bytes);
      await page.context().close();
    }
    for (const given of [
      (page, tree) => page.setInputFiles('#folder-input', tree),
      (page, tree) => dropFiles(page, [tree]),
    ]) {
      const { page } = await openPage(browser, server.url);
      await chooseLevel(page, 'fast');
      await given(page, voices);
      await page.locator('.batch-title').waitFor();
      assert.equal(await page.locator('.batch-title').textContent(), 'Voices: 3 files, 1 skipped (not sound files)');
      const shown = async (name) => {
        const found = page.locator(`li.file[data-path="Voices/${name}"]`);
        await found.and(page.locator('[data-state="done"], [data-state="failed"]')).waitFor({ timeout: 60000 });
        return { state: await found.getAttribute('data-state'), status: await found.locator('.status').textContent() };
      };
      assert.equal((await shown('tone.m4a')).state, 'done');
      assert.equal((await shown('voice.aiff')).state, 'done');
      assert.deepEqual(await shown('voice.wav'), {
        state: 'failed',
        status: 'its output Voices/voice.adp is already written from Voices/voice.aiff',
      });
      await page.waitForFunction(() => !document.querySelector('.batch .download-batch').disabled);
      const archive = await download(page, () => page.locator('.batch .download-batch').click());
      const { unzip, entries } = archiveListing(archive.bytes);
      assert.deepEqual(unzip, ['Voices/tone.adp', 'Voices/voice.adp']);
      const sha = (bytes) => execFileSync('sha256sum', { input: bytes, encoding: 'utf8' }).split(' ')[0];
      assert.equal(entries[1][1], sha(readFileSync(file('voice-native.adp'))));
      await given(page, empty);
      await page.locator('.batch-title').nth(1).waitFor();
      assert.equal(
        await page.locator('.batch-title').nth(1).textContent(),
        'Empty: no sound files, 1 skipped (not sound files)',
      );
      await page.context().close();
    }
  });

  async function walked(given) {
    const tree = file('Sounds');
    const { page } = await openPage(browser, server.url);
    await chooseLevel(page, 'fast');
    await given(page);
    await page.locator('.batch-title').waitFor();
    assert.match(await page.locator('.batch-title').textContent(), /^Sounds: 3 files, 2 skipped \(not sound files\)$/);
    for (const path of ['Sounds/a.wav', 'Sounds/voices/b.flac', 'Sounds/voices/deep/a.wav']) {
      const found = page.locator(`li.file[data-path="${path}"]`);
      await found.and(page.locator('[data-state="done"]')).waitFor({ timeout: 60000 });
    }
    await page.waitForFunction(() => !document.querySelector('.batch .download-batch').disabled);
    const archive = await download(page, () => page.locator('.batch .download-batch').click());
    const { unzip, entries } = archiveListing(archive.bytes);
    assert.deepEqual(unzip, ['Sounds/a.adp', 'Sounds/voices/b.adp', 'Sounds/voices/deep/a.adp']);
    const sha = (bytes) => execFileSync('sha256sum', { input: bytes, encoding: 'utf8' }).split(' ')[0];
    for (const [name, hash] of entries) {
      assert.equal(hash, sha(readFileSync(path.join(file('Sounds-native'), name.replace(/^Sounds\//, '')))), name);
    }
    await page.context().close();
  }
});

describe('ADP files', () => {
  test('a dropped ADP file plays and gives the WAV that adp2wav writes, read by the guessed layout or the chosen one', async () => {
    run('makesound', [file('pair.wav'), '3', '22050', '2', 'speech-music'], scratch.directory);
    run('adptool', ['encode', '-q', '--fast', file('speech.wav'), '-o', file('mono.adp')]);
    run('adptool', ['encode', '-q', '--fast', '--stereo', file('pair.wav'), '-o', file('stereo.adp')]);
    run('adp2wav', [file('mono.adp'), file('mono.wav')]);
    run('adp2wav', ['--stereo', file('stereo.adp'), file('stereo.wav')]);
    run('adp2wav', [file('stereo.adp'), file('stereo-as-mono.wav')]);
    // Too short to tell: undecided, and played as mono.
    writeFileSync(file('tiny.adp'), readFileSync(file('mono.adp')).subarray(0, 20));
    run('adp2wav', [file('tiny.adp'), file('tiny.wav')]);
    const { page, problems } = await openPage(browser, server.url);
    await dropFiles(page, [file('mono.adp'), file('stereo.adp'), file('tiny.adp')]);
    for (const [name, layout, wavName] of [
      ['mono.adp', 'mono', 'mono.wav'],
      ['stereo.adp', 'stereo', 'stereo.wav'],
      ['tiny.adp', 'undecided', 'tiny.wav'],
    ]) {
      const shown = await finished(page, name);
      assert.equal(shown.state, 'done', shown.status);
      assert.equal(shown.data.layoutGuess, layout);
      // The guess and why, in adptool info's words.
      const told = run('adptool', ['info', file(name)]).split('\n')[0];
      assert.ok(shown.figures.includes(told.slice(told.lastIndexOf('; ') + 2)), `${shown.figures} / ${told}`);
      if (layout === 'undecided') {
        assert.match(shown.figures, /, so played as mono$/);
        assert.equal(shown.status, 'decoded as mono');
      }
      const wav = await downloadOf(page, name);
      assert.equal(wav.name, name.replace('.adp', '.wav'));
      assert.ok(wav.bytes.equals(readFileSync(file(wavName))), `${name}: the WAV differs`);
    }
    // Read the other way, as the user chose.
    await row(page, 'stereo.adp').locator('.layout').selectOption('mono');
    await page.locator('li.file[data-name="stereo.adp"] .status', { hasText: 'decoded as mono' }).waitFor();
    const asMono = await downloadOf(page, 'stereo.adp');
    assert.ok(asMono.bytes.equals(readFileSync(file('stereo-as-mono.wav'))));

    const controls = row(page, 'mono.adp');
    await controls.locator('.play').click();
    await page.locator('li.file[data-name="mono.adp"][data-playing="decoded"]').waitFor();
    await controls.locator('.play').click();
    assert.equal(await controls.getAttribute('data-playing'), '');
    assert.deepEqual(problems, []);
    await page.context().close();
  });
});

describe('the page', () => {
  // axe-core's checks on the page with encoded rows, an ADP row and a
  // failed row: no critical or serious findings. And every control is
  // reached and worked from the keyboard.
  test('passes axe-core and works from the keyboard', async () => {
    const { page, problems } = await openPage(browser, server.url);
    for (let presses = 0; presses < 10; ++presses) {
      if ((await page.evaluate(() => document.activeElement.id)) === 'drop-zone') break;
      await page.keyboard.press('Tab');
    }
    assert.equal(await page.evaluate(() => document.activeElement.id), 'drop-zone');
    // Enter on it opens the file chooser: the hidden input is clicked. (The
    // listener is in place before the key is pressed: the browser takes
    // scripts and keys by different ways, in no set order.)
    await page.evaluate(() => {
      window.chooserOpened = false;
      document.querySelector('#file-input').addEventListener('click', () => (window.chooserOpened = true));
    });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.chooserOpened, null, { timeout: 10000 });
    // What a screen reader is told: each failure, and the batch once.
    await page.evaluate(() => {
      const announcer = document.querySelector('#announcer');
      window.spoken = [];
      new MutationObserver((changes) => {
        for (const { addedNodes } of changes) for (const line of addedNodes) window.spoken.push(line.textContent);
      }).observe(announcer, { childList: true });
    });
    await pickFiles(page, [file('speech.wav'), file('mono.adp'), file('notes.txt')]);
    for (const name of ['speech.wav', 'mono.adp', 'notes.txt']) await finished(page, name);
    await page.waitForFunction(() => window.spoken.length >= 2);
    assert.deepEqual((await page.evaluate(() => window.spoken)).sort(), [
      '3 files: 1 of 2 encoded.',
      'notes.txt: failed, cannot read it (Format not recognised.).',
    ]);
    await page.addScriptTag({ path: path.join(import.meta.dirname, 'node_modules/axe-core/axe.min.js') });
    const findings = await page.evaluate(async () => {
      const { violations } = await window.axe.run(document);
      return violations
        .filter(({ impact }) => impact === 'critical' || impact === 'serious')
        .map(({ id, nodes }) => `${id}: ${nodes.map(({ target }) => target.join(' ')).join(', ')}`);
    });
    assert.deepEqual(findings, []);
    const names = await page.evaluate(() =>
      [...document.querySelectorAll('li.file .play:not([hidden])')].map((button) => button.getAttribute('aria-label')),
    );
    assert.deepEqual(names, ['Play speech.wav', 'Play mono.adp']);
    assert.match(await row(page, 'speech.wav').locator('.waveform').getAttribute('aria-label'), /SNR [\d.]+ dB/);
    // The picture from the keyboard: a moment chosen, a stretch to loop
    // marked and cleared, and played.
    const speech = row(page, 'speech.wav');
    await speech.locator('.waveform').focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('[');
    await page.keyboard.press('ArrowRight');
    assert.equal(await speech.getAttribute('data-moment'), '2.00');
    await page.keyboard.press(']');
    assert.equal(await speech.getAttribute('data-loop'), '1.00-2.00');
    await page.keyboard.press('Escape');
    assert.equal(await speech.getAttribute('data-loop'), '');
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => Number(document.querySelector('li.file[data-name="speech.wav"]').dataset.position) >= 2,
    );
    await page.keyboard.press('Enter'); // from the moment again: played, not stopped
    // Removed from the keyboard, a row hands the focus on to the row left.
    await row(page, 'notes.txt').locator('.remove').focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Remove mono.adp');
    // A result not downloaded yet: leaving or clearing asks first.
    const asked = [];
    page.on('dialog', (dialog) => {
      asked.push([dialog.type(), dialog.message()]);
      dialog.dismiss();
    });
    await page.close({ runBeforeUnload: true });
    await page.waitForFunction(() => true);
    await page.locator('#clear').click();
    assert.equal(await page.locator('li.file').count(), 2);
    assert.deepEqual(asked, [
      ['beforeunload', ''],
      ['confirm', '1 file is at work or not downloaded yet. Clear the list?'],
    ]);
    await speech.locator('.download').click();
    await page.locator('#clear').click();
    assert.equal(await page.locator('li.file').count(), 0);
    assert.equal(asked.length, 2);
    assert.deepEqual(problems, []);
    await page.context().close();
  });

  test('can be installed as an app, follows a dark system theme, and fits a phone', async () => {
    const { page, problems } = await openPage(browser, server.url);
    const cdp = await page.context().newCDPSession(page);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    // A test browser's windows are private ones, which install nothing.
    const errors = installabilityErrors.map(({ errorId }) => errorId).filter((id) => id !== 'in-incognito');
    assert.deepEqual(errors, []);
    const background = () => page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
    assert.equal(await background(), 'rgb(246, 248, 250)');
    await page.emulateMedia({ colorScheme: 'dark' });
    assert.equal(await background(), 'rgb(13, 17, 23)');
    await page.context().close();

    const phone = await openPage(browser, server.url, { viewport: { width: 390, height: 844 }, hasTouch: true });
    const long = 'a rather long name for a sound file, as game folders have them.wav';
    copyFileSync(file('speech.wav'), file(long));
    // Failed rows too, whose reasons are longer than a phone is wide.
    const failing = ['cannot-read.txt', 'wav-named.adp', 'too-short.adp'];
    writeFileSync(file(failing[0]), 'not a sound\n');
    copyFileSync(file('speech.wav'), file(failing[1]));
    writeFileSync(file(failing[2]), 'ADP');
    await pickFiles(phone.page, [long, ...failing].map(file));
    assert.equal((await finished(phone.page, long)).state, 'done');
    for (const name of failing) assert.equal((await finished(phone.page, name)).state, 'failed');
    const measured = await phone.page.evaluate(() => {
      const visible = [
        ...document.querySelectorAll('button, select, input[type="text"], a.download, .hear label'),
      ].filter(
        (element) => element.offsetParent !== null, // radio buttons are hit by their labels
      );
      const name = document.querySelector('li.file .name');
      return {
        small: visible
          .filter((element) => element.getBoundingClientRect().height < 40)
          .map((element) => element.outerHTML),
        // A long name wraps within its card, whole, and is no tab stop.
        nameWhole: name.scrollWidth <= name.clientWidth && name.getBoundingClientRect().height > 30,
        nameTabStop: name.tabIndex >= 0,
        pageWidth: document.documentElement.scrollWidth,
        // Every reason readable within its card, and nothing shown below it.
        failed: [...document.querySelectorAll('li.file[data-state="failed"]')].map((row) => {
          const status = row.querySelector('.status');
          return {
            cut:
              status.scrollWidth > status.clientWidth ||
              status.getBoundingClientRect().right > row.getBoundingClientRect().right,
            below: [...row.querySelectorAll('.actions > :not(.remove), .picture > *')].filter(
              (shown) => shown.offsetParent !== null,
            ).length,
          };
        }),
      };
    });
    assert.deepEqual(measured.failed, Array(3).fill({ cut: false, below: 0 }));
    assert.deepEqual(measured.small, []);
    assert.ok(measured.nameWhole && !measured.nameTabStop, JSON.stringify(measured));
    assert.ok(measured.pageWidth <= 390, `the page is ${measured.pageWidth} px wide`);
    assert.deepEqual([...problems, ...phone.problems], []);
    await phone.context.close();
  });

  test('a long encoding shows its progress and time left, and can be cancelled; the next file still encodes', async () => {
    run('makesound', [file('long.wav'), '300', '22050', '1', 'music'], scratch.directory);
    const { page, problems } = await openPage(browser, `${server.url}?workers=1`);
    await chooseLevel(page, 'best');
    await pickFiles(page, [file('long.wav')]);
    const long = row(page, 'long.wav');
    await page.locator('li.file[data-name="long.wav"][data-progress]').waitFor();
    // Its first report already says how long the rest will take.
    assert.match(await long.locator('.status').textContent(), /^encoding \(best\)… \d+ %, about \d+ s left$/);
    await long.locator('.cancel').click();
    const shown = await finished(page, 'long.wav');
    assert.deepEqual([shown.state, shown.status], ['cancelled', 'cancelled']);
    assert.equal(await long.locator('.cancel').isHidden(), true);
    // The one worker was ended; a new one takes the next file.
    await chooseLevel(page, 'fast');
    await pickFiles(page, [file('one.wav')]);
    assert.equal((await finished(page, 'one.wav')).state, 'done');
    assert.deepEqual(problems, []);
    await page.context().close();
  });

  // A WAV of 39 s at 22050 Hz mono is taken for under 10 s by its size (as
  // if 44.1 kHz stereo): a short file's job, never spread.
  test("short files wait in a busy worker's own queue; one behind a cancelled file is encoded on another", async () => {
    run('makesound', [file('queued-first.wav'), '39', '22050', '1', 'music'], scratch.directory);
    run('adptool', ['encode', '--shaped', file('speech.wav'), '-o', file('speech-shaped.adp')]);
    const { page, problems } = await openPage(browser, `${server.url}?workers=1`);
    await chooseLevel(page, 'shaped');
    await pickFiles(page, [file('queued-first.wav'), file('speech.wav')]);
    // One worker, and both at work: the second's task is in its queue.
    await row(page, 'speech.wav').locator('.status', { hasText: 'reading and encoding' }).waitFor();
    const first = row(page, 'queued-first.wav');
    assert.equal(await first.getAttribute('data-state'), 'working');
    await first.locator('.cancel').click();
    assert.equal((await finished(page, 'queued-first.wav')).state, 'cancelled');
    const shown = await finished(page, 'speech.wav');
    assert.equal(shown.state, 'done', shown.status);
    assert.ok((await linkedBytes(page, 'speech.wav')).bytes.equals(readFileSync(file('speech-shaped.adp'))));
    assert.deepEqual(problems, []);
    await page.context().close();
  });

  // The page in one file, opened as a file: its workers started from its
  // own text, the core inside it, one file spread over three of them.
  test("the page in one file works opened as a file: adptool's bytes", async () => {
    const single = path.join(SITE, '..', 'single', 'adp-page.html');
    // Long enough to be spread over the workers.
    run('makesound', [file('single.wav'), '12', '44100', '2', 'speech-music'], scratch.directory);
    run('adptool', ['encode', '--best', file('single.wav'), '-o', file('single.adp')]);
    const { page, problems } = await openPage(browser, `file://${single}?workers=3`);
    assert.match(await page.locator('#engine').textContent(), /3 workers of this browser\. The page in one file/);
    assert.equal(await page.locator('#served-only').isHidden(), true);
    await chooseLevel(page, 'best');
    await pickFiles(page, [file('single.wav')]);
    const shown = await finished(page, 'single.wav');
    assert.equal(shown.state, 'done', shown.status);
    assert.equal(shown.data.helpers, '2');
    assert.ok((await linkedBytes(page, 'single.wav')).bytes.equals(readFileSync(file('single.adp'))));
    assert.deepEqual(problems, []);
    await page.context().close();
  });

  test('opened as a file, it says at once that it needs a web server, and how to serve it', async () => {
    const { page } = await openPage(browser, `file://${path.join(SITE, 'index.html')}`, {}, false);
    const notice = page.locator('#served-only');
    await notice.waitFor({ state: 'visible', timeout: 2000 });
    assert.match(await notice.textContent(), /python3 -m http\.server --bind 127\.0\.0\.1 8000/);
    assert.equal(await page.locator('main').isHidden(), true);
    await page.context().close();
  });

  // Long tasks are those of 50 ms or more on the page's thread. On four
  // workers: with one a processor, the page's thread waited for one of
  // them now and then on a shared machine (tasks of 54 and 74 ms in CI),
  // which is the machine's doing, not the page's.
  test('a batch of 40 files on four workers gives its archive of 40, through resizes and scrolling', async () => {
    // (That the page's thread never holds a task of 50 ms meanwhile is
    // measured by bench/web_batch_bench.mjs: on a busy machine it is a
    // figure of the machine's as much as the page's.)
    const names = [];
    for (let i = 0; i < 40; ++i) {
      names.push(file(`batch-${i}.wav`));
      run('makesound', [names.at(-1), '5', '44100', '2', 'speech-music', 'pcm16', String(i + 1)], scratch.directory);
    }
    const { page, problems } = await openPage(browser, `${server.url}?workers=4`);
    await pickFiles(page, names);
    for (const width of [700, 1100]) await page.setViewportSize({ width, height: 900 });
    await page.mouse.wheel(0, 4000);
    for (const name of names) await finished(page, path.basename(name));
    await page.waitForFunction(() => !document.querySelector('.batch .download-batch').disabled);
    const archive = await download(page, () => page.locator('.batch .download-batch').click());
    assert.equal(archiveListing(archive.bytes).unzip.length, 40);
    assert.deepEqual(problems, []);
    await page.context().close();
  });

  test('files on their way start the workers: dragged over the page, or a file dialog opening', async () => {
    const intents = {
      drag: (page) => page.dispatchEvent('#drop-zone', 'dragenter'),
      'the drop zone': (page) => page.click('#drop-zone'),
      'Choose a folder': (page) => page.click('#choose-folder'),
    };
    for (const [intent, act] of Object.entries(intents)) {
      const { page, problems } = await openPage(browser, `${server.url}?workers=4`);
      page.on('filechooser', () => {}); // the dialog, left unanswered
      await act(page);
      // Four to encode with, and the one that compiled the core.
      const started = Date.now();
      while (page.workers().length < 5 && Date.now() - started < 10000) await page.waitForTimeout(50);
      assert.equal(page.workers().length, 5, intent);
      // Past the time an idle worker is kept after a batch, they still wait.
      await page.waitForTimeout(2000);
      assert.equal(page.workers().length, 5, intent);
      assert.deepEqual(problems, []);
      await page.context().close();
    }
  });

  test('a row can be removed, and leaves its batch; the list can be cleared', async () => {
    const { page, problems } = await openPage(browser, server.url);
    await chooseLevel(page, 'fast');
    await pickFiles(page, [file('one.wav'), file('two.flac')]);
    await finished(page, 'one.wav');
    await finished(page, 'two.flac');
    await row(page, 'one.wav').locator('.remove').click();
    assert.equal(await row(page, 'one.wav').count(), 0);
    assert.equal(await page.locator('.batch .download-batch').textContent(), 'Download all 1 as a ZIP file');
    const archive = await download(page, () => page.locator('.batch .download-batch').click());
    assert.deepEqual(archiveListing(archive.bytes).unzip, ['two.adp']);
    await page.click('#clear');
    assert.equal(await page.locator('li.file, .batch').count(), 0);
    assert.equal(await page.locator('#clear').isHidden(), true);
    assert.deepEqual(problems, []);
    await page.context().close();
  });

  test('switches between the original and the ADP while playing', async () => {
    const { page, problems } = await openPage(browser, server.url);
    run('makesound', [file('song.mp3'), '8', '44100', '2', 'speech-music'], scratch.directory);
    await pickFiles(page, [file('speech.wav'), file('song.mp3')]);
    await finished(page, 'speech.wav');
    await finished(page, 'song.mp3');
    const controls = row(page, 'speech.wav');
    // The samples are made again for the playing.
    await controls.locator('.play').click();
    await page.locator('li.file[data-name="speech.wav"][data-playing="decoded"]').waitFor();
    await controls.locator('input[value="original"]').check();
    assert.equal(await controls.getAttribute('data-playing'), 'original');
    await controls.locator('input[value="decoded"]').check();
    assert.equal(await controls.getAttribute('data-playing'), 'decoded');
    await controls.locator('.play').click();
    assert.equal(await controls.getAttribute('data-playing'), '');
    // On the picture: a click plays from that instant, with the playhead
    // on it; a drag loops the stretch dragged over. speech.wav is 3 s long.
    const canvas = controls.locator('canvas');
    const box = await canvas.boundingBox();
    await canvas.click({ position: { x: box.width * 0.5, y: box.height / 2 } });
    await page.locator('li.file[data-name="speech.wav"][data-position]').waitFor();
    assert.ok(Number(await controls.getAttribute('data-position')) >= 1.45);
    assert.equal(await controls.locator('.playhead').isVisible(), true);
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.locator('li.file[data-name="speech.wav"][data-playing="decoded"]').waitFor();
    const [begin, end] = (await controls.getAttribute('data-loop')).split('-').map(Number);
    assert.ok(Math.abs(begin - 0.6) < 0.05 && Math.abs(end - 0.9) < 0.05, `${begin}-${end}`);
    // Past the stretch's length it is still inside it: looping.
    await page.waitForTimeout(700);
    const position = Number(await controls.getAttribute('data-position'));
    assert.ok(position >= begin - 0.01 && position <= end + 0.01, `at ${position}`);
    await controls.locator('.play').click();
    // Played a piece at a time (page_player tests the pieces): song.mp3 from
    // 6 s plays to its end, and then ends by itself.
    const song = row(page, 'song.mp3');
    await song.locator('.waveform').focus();
    await page.keyboard.press('End');
    for (let presses = 0; presses < 2; ++presses) await page.keyboard.press('ArrowLeft');
    assert.equal(await song.getAttribute('data-moment'), '6.00');
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => Number(document.querySelector('li.file[data-name="song.mp3"]').dataset.position) >= 7.5,
    );
    await page.locator('li.file[data-name="song.mp3"][data-playing=""]').waitFor({ timeout: 5000 });
    // A narrower window: the waveform is drawn again to its new width.
    for (const width of [700, 1100]) {
      await page.setViewportSize({ width, height: 900 });
      await page.waitForFunction((width) => {
        const canvas = document.querySelector('li.file[data-name="speech.wav"] canvas');
        return canvas.width === Math.round(canvas.clientWidth * devicePixelRatio) && canvas.clientWidth < width;
      }, width);
    }
    // The README's pictures: the page with results shown, at a desktop's
    // and a phone's width, in both colour schemes (into the build folder;
    // web/screenshots/ holds the README's copies).
    const folder = process.env.ADP_SCREENSHOTS ?? process.env.ADP_PROGRAMS_DIR;
    for (const [width, form] of [
      [1100, 'desktop'],
      [390, 'phone'],
    ]) {
      await page.setViewportSize({ width, height: 900 });
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        // Every row scrolled past, so that each is drawn again for the new
        // width and colours.
        for (const scrolled of await page.locator('li.file').all()) await scrolled.scrollIntoViewIfNeeded();
        await page.waitForTimeout(400);
        const picture = path.join(folder, `page-${form}-${scheme}.png`);
        await page.screenshot({ path: picture, fullPage: true });
        assert.ok(readFileSync(picture).subarray(1, 4).toString() === 'PNG');
      }
    }
    assert.deepEqual(problems, []);
    await page.context().close();
  });

  test('works offline once loaded, with the core built without SIMD too', async () => {
    // The build without SIMD is never fetched online here: only the files
    // the page keeps when it is installed can give it once offline.
    const { context, page } = await openPage(browser, server.url);
    assert.equal(await page.locator('body').getAttribute('data-core'), 'simd');
    await page.evaluate(() => navigator.serviceWorker.ready);
    await context.setOffline(true);
    await page.goto(`${server.url}?core=plain`);
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.locator('body').getAttribute('data-core'), 'plain');
    assert.match(await page.locator('#engine').textContent(), /the build for browsers without vector instructions/);
    await chooseLevel(page, 'fast');
    copyFileSync(file('speech.wav'), file('offline.wav'));
    run('adptool', ['encode', '-q', '--fast', file('offline.wav'), '-o', file('offline-native.adp')]);
    await pickFiles(page, [file('offline.wav')]);
    const shown = await finished(page, 'offline.wav');
    assert.equal(shown.state, 'done', shown.status);
    assert.equal(shown.data.core, 'plain');
    assert.ok((await downloadOf(page, 'offline.wav')).bytes.equals(readFileSync(file('offline-native.adp'))));
    await context.close();
  });

  test('says so, and how to recover, when its core cannot be loaded', async () => {
    for (const blocked of ['**/adp_core_*', '**/adp_worker.js']) {
      // No offline store either: its copies would be served past the block.
      const context = await browser.newContext({ serviceWorkers: 'block' });
      await context.route(blocked, (route) => route.abort());
      const page = await context.newPage();
      await page.goto(server.url);
      await page.waitForSelector('body[data-ready="true"]');
      const notice = page.locator('#core-problem');
      await notice.waitFor({ timeout: 30000 });
      assert.match(await notice.textContent(), /could not be loaded[\s\S]*Reload the page while online/);
      await pickFiles(page, [file('speech.wav')]);
      await page.waitForFunction(() => document.querySelector('#announcer').textContent !== '');
      assert.match(await page.locator('#announcer').textContent(), /could not be loaded/);
      await context.close();
    }
  });
});
