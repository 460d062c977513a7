// The pool's turns, without a browser: how many jobs run at once, by the
// minutes of sound each likely holds.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { likelySeconds } from '../site/audio_input.js';
import { Turns, jobWeight } from '../site/worker_pool.js';

// Takes a turn for each weight in order; tells which have started so far.
function queue(turns, weights) {
  const started = [];
  weights.forEach((weight, index) => turns.take(weight).then(() => started.push(index)));
  return started;
}
const settled = () => new Promise((resolve) => setTimeout(resolve));

test('short files run many at once, long ones three, in the order they came', async () => {
  const turns = new Turns(3);
  // A 3 s clip weighs 0.05: sixty fit where three one-minute files do.
  const started = queue(turns, [...Array(60).fill(0.05), 1, 0.05]);
  await settled();
  assert.equal(started.length, 60);
  // The long file waits for room, and the clip after it waits behind it.
  turns.give(0.05);
  await settled();
  assert.deepEqual(started.slice(60), []);
  for (let given = 0; given < 19; ++given) turns.give(0.05);
  await settled();
  assert.deepEqual(started.slice(60), [60]);
  turns.give(0.05);
  await settled();
  assert.deepEqual(started.slice(60), [60, 61]);
});

test('a file heavier than the whole budget still runs, alone', async () => {
  const turns = new Turns(3);
  const started = queue(turns, [1, 5, 1]);
  await settled();
  assert.deepEqual(started, [0]);
  turns.give(1);
  await settled();
  assert.deepEqual(started, [0, 1]);
  turns.give(5);
  await settled();
  assert.deepEqual(started, [0, 1, 2]);
});

test("a file's weight is the minutes of sound its size suggests, at most one", () => {
  const file = (name, size) => ({ name, size });
  const cases = [
    // A minute of 44.1 kHz stereo WAV; three seconds of it; an hour.
    [file('track.wav', 176400 * 60), 1],
    [file('clip.WAV', 176400 * 3), 0.05],
    [file('hour.aiff', 176400 * 3600), 1],
    // Compressed formats as 128 kb/s: a minute of it, and ten seconds.
    [file('track.ogg', 16000 * 60), 1],
    [file('jump.mp3', 16000 * 10), 1 / 6],
  ];
  for (const [given, weight] of cases) assert.ok(Math.abs(jobWeight(likelySeconds(given)) - weight) < 1e-9, given.name);
});
