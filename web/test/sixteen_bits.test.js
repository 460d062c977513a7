// The page's rounding to 16 bits against the table of cases that adptool's
// unit test reads too: no browser needed.
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { toSixteenBits, toSixteenBitMono } from '../site/sixteen_bits.js';

const table = new URL('../../tests/data/sixteen_bit_cases.txt', import.meta.url);
const cases = readFileSync(table, 'utf8')
  .split('\n')
  .filter((line) => line.trim() !== '' && !line.startsWith('#'))
  .map((line) => line.trim().split(/\s+/).map(Number));

test('samples round to 16 bits with halves to even, and clip', () => {
  assert.ok(cases.length > 10);
  for (const [scaled, value, clipped] of cases) {
    // Given times 32768, as exact single-precision values.
    const sample = Math.fround(scaled / 32768);
    assert.deepEqual(toSixteenBits(sample), { value, clipped: clipped === 1 }, `${scaled}`);
  }
});

test('the mix is the mean of every channel, then the same rounding', () => {
  const channels = [0.5, -0.25, 0.125, 0.25, -0.5, 0.0625].map((x) => Float32Array.of(x / 256, x));
  const { samples, clipped } = toSixteenBitMono(channels);
  const mean = (values) => Math.fround(values.reduce((sum, x) => Math.fround(sum + x), 0) / values.length);
  assert.deepEqual(
    [...samples],
    [0, 1].map((i) => toSixteenBits(mean(channels.map((c) => c[i]))).value),
  );
  assert.equal(samples[1], 1024); // (0.5 - 0.25 + 0.125 + 0.25 - 0.5 + 0.0625) / 6 * 32768
  assert.equal(clipped, 0);
});
