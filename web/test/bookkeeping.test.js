// The page's bookkeeping without a browser: the gain read as adptool reads
// it, each output name made once in a batch, and how often progress is told.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { OutputNames } from '../site/output_names.js';
import { everyFewTenths } from '../site/progress_reports.js';
import { gainOf } from '../site/settings.js';

test('the gain is what adptool --gain takes, with a decimal comma too; anything else is refused', () => {
  const cases = [
    ['0', 0],
    ['', 0],
    ['  -3,5 ', -3.5],
    ['-3.5', -3.5],
    ['+6', 6],
    ['.5', 0.5],
    ['60', 60],
    ['-60', -60],
    ['60.5', null],
    ['100', null],
    ['-61', null],
    ['1,2,3', null],
    ['6 dB', null],
    ['0x10', null],
    ['-', null],
    ['Infinity', null],
  ];
  for (const [written, gain] of cases) assert.equal(gainOf(written), gain, JSON.stringify(written));
});

test('a second sound for one output name is refused, naming the first; other folders and names are free', () => {
  const outputs = new OutputNames();
  const claims = ['Voices/voice.aiff', 'Voices/voice.wav', 'Voices/deep/voice.wav', 'Voices/Voice.ogg', 'notes'];
  assert.deepEqual(
    claims.map((path) => outputs.claim(path)),
    [
      { name: 'Voices/voice.adp', refused: null },
      { name: 'Voices/voice.adp', refused: 'its output Voices/voice.adp is already written from Voices/voice.aiff' },
      { name: 'Voices/deep/voice.adp', refused: null },
      // Told apart by case, as adptool tells them apart on Linux.
      { name: 'Voices/Voice.adp', refused: null },
      { name: 'notes.adp', refused: null },
    ],
  );
});

test("a search's progress reaches the page a few times a second, and never from a task done sooner", () => {
  let time = 0;
  const heard = [];
  const report = everyFewTenths(
    (fraction) => heard.push([time, fraction]),
    () => time,
  );
  // A segment every 10 ms for a second.
  for (time = 10; time <= 1000; time += 10) report(time / 1000);
  assert.deepEqual(
    heard.map(([at]) => at),
    [200, 400, 600, 800, 1000],
  );
  assert.deepEqual(heard[0], [200, 0.2]);
  // A task of 150 ms says nothing.
  const quiet = [];
  time = 0;
  const short = everyFewTenths(
    () => quiet.push(time),
    () => time,
  );
  for (time = 10; time <= 150; time += 10) short(time / 150);
  assert.deepEqual(quiet, []);
});
