// Plays a file's versions in step: all of them start together, each through a
// gain of its own, and switching sets which one is heard, so the switch
// lands on the same instant of the other version. The sound goes to the
// browser a few seconds at a time, each piece made as it is about to be
// heard: one buffer of a whole long file took the page's thread for 1.4 s
// (two hours) and twice the memory of its samples.
import { SAMPLE_RATE } from './core_build.js';

const PIECE_SECONDS = 2;
const AHEAD_SECONDS = 4; // made ahead of what is heard
const TOP_UP_MILLISECONDS = 500;

let context = null;
let current = null; // the one playing: { stop }

// Frames [begin, end) of interleaved 16-bit samples as an audio buffer
// (silence past their end).
function audioBuffer({ samples, channels }, begin, end) {
  const frames = Math.max(end - begin, 1);
  const buffer = context.createBuffer(channels, frames, SAMPLE_RATE);
  const data = new Float32Array(frames);
  const last = Math.min(end, Math.floor(samples.length / channels));
  for (let c = 0; c < channels; ++c) {
    for (let f = begin; f < last; ++f) data[f - begin] = samples[f * channels + c] / 32768;
    buffer.copyToChannel(data, c);
  }
  return buffer;
}

// `versions`: { name: { samples, channels } }, to which playback.add adds
// one in step while it plays. A version may hold its first samples only,
// with `frames`, the whole length, and `whole`, a promise of all its
// samples, which take their place once made. Plays from `from` seconds, or `loop` ({ begin,
// end }, in seconds) over and over. Returns the playback's controls; `onEnd`
// hears when it ends or is stopped.
export function play(given, heard, onEnd, { from = 0, loop = null } = {}) {
  context ??= new AudioContext();
  if (current) current.stop();
  const versions = { ...given };
  const start = context.currentTime + 0.05;
  const offset = loop ? loop.begin : from;
  const frames = Math.max(
    ...Object.values(versions).map(({ samples, channels, frames }) => frames ?? samples.length / channels),
  );
  for (const version of Object.values(versions)) {
    version.whole?.then(
      (samples) => (version.samples = samples),
      () => {}, // the first part plays on, then silence
    );
  }
  const gains = {};
  const gainOf = (name) => {
    gains[name] = context.createGain();
    gains[name].gain.value = name === playback.heard ? 1 : 0;
    gains[name].connect(context.destination);
  };
  const sources = new Set();
  const pieces = []; // { begin, end, at, looped }: what was made, to make again for a version added
  let ended = false;
  let timer = null;
  // A version's frames [begin, end), heard from `at` (context time), or
  // from `offset` seconds into them at `at`.
  const sourceOf = (name, { begin, end, at, looped }, into = 0) => {
    const source = context.createBufferSource();
    source.buffer = audioBuffer(versions[name], begin, end);
    source.loop = looped;
    source.connect(gains[name]);
    source.start(at, into % source.buffer.duration);
    sources.add(source);
    source.onended = () => sources.delete(source);
    return source;
  };
  const schedule = (begin, end, at, looped) => {
    const piece = { begin, end, at, looped };
    while (pieces.length > 0 && pieces[0].at + (pieces[0].end - pieces[0].begin) / SAMPLE_RATE < context.currentTime) {
      pieces.shift(); // heard already
    }
    pieces.push(piece);
    let last = null;
    for (const name of Object.keys(versions)) last = sourceOf(name, piece);
    return last;
  };
  const playback = {
    heard,
    // Where in the sound it is, in seconds.
    position() {
      const played = Math.max(0, context.currentTime - start);
      if (!loop) return offset + played;
      return loop.begin + (played % Math.max(loop.end - loop.begin, 1e-3));
    },
    // A version made while the others play, joined at the same instant.
    add(name, version) {
      if (ended || versions[name]) return;
      versions[name] = version;
      gainOf(name);
      const when = context.currentTime + 0.02;
      for (const piece of pieces) {
        const length = (piece.end - piece.begin) / SAMPLE_RATE;
        if (!piece.looped && piece.at + length <= when) continue;
        if (piece.at >= when) sourceOf(name, piece);
        else sourceOf(name, { ...piece, at: when }, when - piece.at);
      }
    },
    switchTo(name) {
      for (const [other, gain] of Object.entries(gains)) gain.gain.setValueAtTime(other === name ? 1 : 0, 0);
      playback.heard = name;
    },
    stop() {
      if (ended) return;
      ended = true;
      clearInterval(timer);
      for (const source of sources) {
        source.onended = null;
        source.stop();
      }
      sources.clear();
      for (const gain of Object.values(gains)) gain.disconnect();
      if (current === playback) current = null;
      onEnd();
    },
  };
  for (const name of Object.keys(versions)) gainOf(name);
  if (loop) {
    // The stretch, one buffer looped.
    const begin = Math.floor(loop.begin * SAMPLE_RATE);
    schedule(begin, Math.max(begin + 1, Math.min(frames, Math.floor(loop.end * SAMPLE_RATE))), start, true);
  } else {
    let next = Math.min(frames, Math.floor(from * SAMPLE_RATE)); // the first frame not yet made
    const first = next;
    const topUp = () => {
      while (!ended && next < frames && start + (next - first) / SAMPLE_RATE < context.currentTime + AHEAD_SECONDS) {
        const end = Math.min(frames, next + PIECE_SECONDS * SAMPLE_RATE);
        const last = schedule(next, end, start + (next - first) / SAMPLE_RATE, false);
        next = end;
        if (next >= frames) last.onended = () => playback.stop();
      }
    };
    topUp();
    if (next < frames) timer = setInterval(topUp, TOP_UP_MILLISECONDS);
    else if (sources.size === 0) setTimeout(() => playback.stop());
  }
  current = playback;
  context.resume();
  return playback;
}
