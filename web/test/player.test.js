// The player's pieces, without a browser: an audio context that records
// what is asked of it, and timers moved by hand.
import assert from 'node:assert/strict';
import { mock, test } from 'node:test';

const RATE = 22050;

// What the player asks of the browser: buffers and when each starts.
class RecordingContext {
  constructor() {
    this.currentTime = 0;
    this.started = []; // { gain, samples, at, offset, loop }
    this.destination = {};
    context = this;
  }

  createGain() {
    return { gain: { value: 0, setValueAtTime() {} }, connect() {}, disconnect() {} };
  }

  createBuffer(channels, frames, rate) {
    assert.equal(rate, RATE);
    const data = Array.from({ length: channels }, () => new Float32Array(frames));
    return { duration: frames / rate, data, copyToChannel: (from, c) => data[c].set(from) };
  }

  createBufferSource() {
    const source = { stopped: false, stop: () => (source.stopped = true) };
    source.connect = (gain) => (source.gain = gain);
    source.start = (at, offset = 0) =>
      this.started.push({ source, gain: source.gain, samples: source.buffer.data[0], at, offset, loop: source.loop });
    return source;
  }

  resume() {}
}
let context;
globalThis.AudioContext = RecordingContext;
const { play } = await import('../site/player.js');

// Ten seconds of a ramp, one channel: sample k is k - 110250 (as 16 bits).
function ramp(offset = 0) {
  const samples = new Int16Array(10 * RATE);
  for (let k = 0; k < samples.length; ++k) samples[k] = ((k + offset) % 65536) - 32768;
  return { samples, channels: 1 };
}

// Runs the timers while the context's clock moves on to `until` seconds.
function playUntil(until) {
  while (context.currentTime < until) {
    context.currentTime += 0.5;
    mock.timers.tick(500);
  }
}

// The frames of the sound each piece gives, by the instant it is heard at:
// a buffer started at `at`, `offset` seconds into it, is heard from sound
// time `from` + (`at` - `start`).
function heardFrames(starts, start, from) {
  const frames = new Map();
  for (const { samples, at, offset } of starts) {
    const skipped = Math.round(offset * RATE);
    const first = Math.round((from + at - start) * RATE);
    for (let k = skipped; k < samples.length; ++k) frames.set(first + k - skipped, samples[k]);
  }
  return frames;
}

test('a long sound is made a piece at a time as it plays, each in step and none missing, and ends', () => {
  mock.timers.enable({ apis: ['setInterval', 'setTimeout'] });
  const version = ramp();
  let ended = 0;
  play({ decoded: version }, 'decoded', () => ++ended, { from: 3 });
  const start = context.started[0].at;
  // A few seconds ahead at first, not the whole sound.
  assert.ok(context.started.length <= 3, `${context.started.length} pieces made at once`);
  playUntil(11);
  const frames = heardFrames(context.started, start, 3);
  assert.equal(frames.size, 7 * RATE);
  for (let frame = 3 * RATE; frame < 10 * RATE; ++frame) {
    assert.equal(frames.get(frame), version.samples[frame] / 32768, `frame ${frame}`);
  }
  assert.equal(ended, 0);
  context.started.at(-1).source.onended();
  assert.equal(ended, 1);
  mock.timers.reset();
});

test('a version added while playing joins in step, the piece under way at its offset', () => {
  mock.timers.enable({ apis: ['setInterval', 'setTimeout'] });
  context.started = [];
  const decoded = ramp();
  const original = ramp(7); // told apart by their samples
  const playback = play({ decoded }, 'original', () => {});
  const start = context.started[0].at;
  context.currentTime = start + 1.25;
  playback.add('original', original);
  playUntil(start + 11);
  const originals = context.started.filter(({ gain }) => gain !== context.started[0].gain);
  // From the moment it was added (1.27 s into the sound: a little ahead) to
  // the end, every frame of the original is heard at the instant of the same
  // frame of the decoded version.
  const frames = heardFrames(originals, start, 0);
  const from = Math.round(1.27 * RATE);
  for (let frame = from + 1; frame < 10 * RATE; frame += 997) {
    assert.equal(frames.get(frame), original.samples[frame] / 32768, `frame ${frame}`);
  }
  playback.stop();
  mock.timers.reset();
});

test('a version given by its first samples plays on from all of them once they are made, to its whole length', () => {
  mock.timers.enable({ apis: ['setInterval', 'setTimeout'] });
  context.started = [];
  const all = ramp();
  let made = null;
  const whole = { then: (resolve) => (made = () => resolve(all.samples)) }; // made when the test says
  // more than the pieces made at the start, as the page gives
  const first = { samples: all.samples.slice(0, 5 * RATE), channels: 1, frames: 10 * RATE, whole };
  play({ decoded: first }, 'decoded', () => {});
  const start = context.started[0].at;
  made();
  playUntil(start + 11);
  const frames = heardFrames(context.started, start, 0);
  assert.equal(frames.size, 10 * RATE);
  for (let frame = 0; frame < 10 * RATE; frame += 499) {
    assert.equal(frames.get(frame), all.samples[frame] / 32768, `frame ${frame}`);
  }
  mock.timers.reset();
});
