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
async function encodeFile({ file, level, channel, gainDb }) {
  const sound = core.loadSound(file, channel, gainDb);
  if (sound.unrecognised) return { result: { unrecognised: true, message: sound.error }, transfer: [] };
  if (sound.error) throw new InputError(sound.error);
  const { samples, ...source } = sound;
  return encodeSamples(samples, level, source);
}

// Channels the browser decoded, at 22050 Hz.
async function encode({ channels, level }) {
  const { samples, clipped } = toSixteenBitMono(channels);
  return encodeSamples(samples, level, { clipped, invalid: 0, channels: channels.length, decodedByBrowser: true });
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
