// Plays a file's versions in step: all of them start together, each through a
// gain of its own, and switching sets which one is heard, so the switch
// lands on the same instant of the other version.
import { SAMPLE_RATE } from './core_build.js';

let context = null;
let current = null; // the one playing: { stop }

function audioBuffer(samples, channels) {
  const frames = Math.floor(samples.length / channels);
  const buffer = context.createBuffer(channels, Math.max(frames, 1), SAMPLE_RATE);
  for (let c = 0; c < channels; ++c) {
    const data = buffer.getChannelData(c);
    for (let f = 0; f < frames; ++f) data[f] = samples[f * channels + c] / 32768;
  }
  return buffer;
}

// `versions`: { name: { samples, channels } }, each kept with its audio
// buffer once played. Plays from `from` seconds, or `loop` ({ begin, end },
// in seconds) over and over. Returns the playback's controls; `onEnd` hears
// when it ends or is stopped.
export function play(versions, heard, onEnd, { from = 0, loop = null } = {}) {
  context ??= new AudioContext();
  if (current) current.stop();
  const gains = {};
  const sources = [];
  const start = context.currentTime + 0.05;
  const offset = loop ? loop.begin : from;
  for (const [name, version] of Object.entries(versions)) {
    const source = context.createBufferSource();
    // Made once a version, on its first play.
    version.buffer ??= audioBuffer(version.samples, version.channels);
    source.buffer = version.buffer;
    if (loop) {
      source.loop = true;
      source.loopStart = loop.begin;
      source.loopEnd = loop.end;
    }
    const gain = context.createGain();
    gain.gain.value = name === heard ? 1 : 0;
    source.connect(gain).connect(context.destination);
    source.start(start, offset);
    gains[name] = gain;
    sources.push(source);
  }
  let ended = false;
  const playback = {
    heard,
    // Where in the sound it is, in seconds.
    position() {
      const played = Math.max(0, context.currentTime - start);
      if (!loop) return offset + played;
      return loop.begin + (played % Math.max(loop.end - loop.begin, 1e-3));
    },
    switchTo(name) {
      for (const [other, gain] of Object.entries(gains)) gain.gain.setValueAtTime(other === name ? 1 : 0, 0);
      playback.heard = name;
    },
    stop() {
      if (ended) return;
      ended = true;
      for (const source of sources) {
        source.onended = null;
        source.stop();
      }
      if (current === playback) current = null;
      onEnd();
    },
  };
  sources[0].onended = () => playback.stop();
  current = playback;
  context.resume();
  return playback;
}
