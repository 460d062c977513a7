// The page's bookkeeping without a browser: the gain read as adptool reads
// it, and each output name made once in a batch.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { OutputNames } from '../site/output_names.js';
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
