// One file at a time, off the page's thread: a sound file read as adptool
// reads it and encoded, a sound the browser decoded mixed to 16-bit mono and
// encoded, or an ADP file decoded.
import { loadCore } from './adp_core.js';
import { InputError, TOO_LONG } from './input_error.js';
import { toSixteenBitMono } from './sixteen_bits.js';

let core = null;

function encodeSamples(samples, level, source) {
  const started = performance.now();
  const encoded = core.encode(samples, level);
  const encodeSeconds = (performance.now() - started) / 1000;
  return {
    result: { ...encoded, ...source, original: samples, encodeSeconds, variant: core.variant },
    transfer: [encoded.file.buffer, samples.buffer, encoded.decoded.buffer],
  };
}

// A file libsndfile reads; one it does not know gives { unrecognised }, for
// the page to try the browser's decoder on.
async function encodeFile({ file, level, channel, gainDb, stereo }) {
  const sound = core.loadSound(file, { channel, gainDb, stereo });
  if (sound.unrecognised) return { result: { unrecognised: true, message: sound.error }, transfer: [] };
  if (sound.error) throw new InputError(sound.error);
  if (stereo) {
    const { first, second, ...source } = sound;
    const started = performance.now();
    const encoded = core.encodeStereo(first, second, level);
    const encodeSeconds = (performance.now() - started) / 1000;
    const original = new Int16Array(2 * first.length);
    for (let f = 0; f < first.length; ++f) {
      original[2 * f] = first[f];
      original[2 * f + 1] = second[f];
    }
    return {
      result: { ...encoded, ...source, stereo: true, original, encodeSeconds, variant: core.variant },
      transfer: [encoded.file.buffer, original.buffer, encoded.decoded.buffer],
    };
  }
  const { samples, ...source } = sound;
  return encodeSamples(samples, level, source);
}

// Channels the browser decoded, at 22050 Hz, taken as adptool's settings
// take a file's channels.
async function encode({ channels, level, channel, gainDb, stereo }) {
  const gain = Math.fround(10 ** (gainDb / 20));
  const scaled = (samples) => (gain === 1 ? samples : samples.map((value) => Math.fround(value * gain)));
  const source = { invalid: 0, channels: channels.length, decodedByBrowser: true };
  if (stereo) {
    const first = toSixteenBitMono([scaled(channels[0])]);
    const second = toSixteenBitMono([scaled(channels[1] ?? channels[0])]);
    const encoded = core.encodeStereo(first.samples, second.samples, level);
    const original = new Int16Array(2 * first.samples.length);
    first.samples.forEach((value, f) => {
      original[2 * f] = value;
      original[2 * f + 1] = second.samples[f];
    });
    return {
      result: {
        ...encoded,
        ...source,
        stereo: true,
        clipped: first.clipped + second.clipped,
        original,
        encodeSeconds: 0,
        variant: core.variant,
      },
      transfer: [encoded.file.buffer, original.buffer, encoded.decoded.buffer],
    };
  }
  if (channel > channels.length) throw new InputError(`has ${channels.length} channels, no channel ${channel}`);
  const taken = channel > 0 ? [channels[channel - 1]] : channels;
  const { samples, clipped } = toSixteenBitMono(taken.map(scaled));
  return encodeSamples(samples, level, { ...source, clipped });
}

async function openAdp({ file, layout }) {
  if (file.length < core.headerSize) throw new InputError('not an ADP file: shorter than its 16-byte header');
  const block = file.subarray(core.headerSize);
  const guess = core.guessLayout(block);
  // Undecided files are read as mono.
  const stereo = layout === 'auto' ? guess.layout === 'stereo' : layout === 'stereo';
  const samples = core.decode(block, stereo);
  const wav = core.wavFile(samples, stereo ? 2 : 1);
  return {
    result: { guess, stereo, samples, wav, lengthField: core.lengthField(file), dataBytes: block.length },
    transfer: [samples.buffer, wav.buffer],
  };
}

// What a row says when the work failed.
function failureText(error) {
  if (error instanceof InputError) return error.message;
  // Allocation failures, and the core aborting when its memory cannot grow.
  if (error instanceof RangeError || error instanceof WebAssembly.RuntimeError || /memory/i.test(String(error)))
    return TOO_LONG;
  return `failed: ${error && error.message ? error.message : error}`;
}

async function soundExtensions() {
  return { result: core.soundExtensions(), transfer: [] };
}

const tasks = { encodeFile, encode, openAdp, soundExtensions };

self.onmessage = async ({ data: { id, task, input, core: requested } }) => {
  try {
    core ??= await loadCore(requested);
    const { result, transfer } = await tasks[task](input);
    self.postMessage({ id, ok: true, result }, transfer);
  } catch (error) {
    // An aborted module is of no further use: the next task loads a new one.
    if (!(error instanceof InputError)) core = null;
    self.postMessage({ id, ok: false, message: failureText(error) });
  }
};
