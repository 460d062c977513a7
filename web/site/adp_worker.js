// One file at a time, off the page's thread: a sound file read as adptool
// reads it and encoded, a sound the browser decoded mixed to 16-bit mono and
// encoded, or an ADP file decoded.
import { loadCore, SearchEnded } from './adp_core.js';
import { compileCore } from './core_build.js';
import { pictureBuffers, pictureOf } from './columns.js';
import { InputError, TOO_LONG } from './input_error.js';
import { everyFewTenths } from './progress_reports.js';
import { toSixteenBitMono } from './sixteen_bits.js';
import { crc32 } from './zip_file.js';

let core = null;

// What a finished row keeps: the ADP file, its figures and its picture (of
// the first channel where there are two), not the samples: Play makes them
// again (playable, below). The file goes as a Blob: its bytes are then the
// browser's to hold (and to keep on disk), not the page's.
function finished(encoded, original, channels, rest) {
  const { decoded, file, ...kept } = encoded;
  const picture = pictureOf(original, decoded, channels);
  const result = {
    ...kept,
    ...rest,
    adp: new Blob([file], { type: 'application/octet-stream' }),
    crc: crc32(file), // for the batch's archive
    frames: original.length / channels,
    picture,
    variant: core.variant,
  };
  return { result, transfer: pictureBuffers(picture) };
}

// The samples encoded, one channel or two, and timed.
function encodeTimed(level, first, second = null) {
  const started = performance.now();
  const encoded = second ? core.encodeStereo(first, second, level) : core.encode(first, level);
  return { encoded, encodeSeconds: (performance.now() - started) / 1000 };
}

function encodeMono(samples, level, source) {
  const { encoded, encodeSeconds } = encodeTimed(level, samples);
  return finished(encoded, samples, 1, { ...source, encodeSeconds });
}

function encodeStereo(first, second, level, source) {
  const { encoded, encodeSeconds } = encodeTimed(level, first, second);
  return finished(encoded, interleave(first, second), 2, { ...source, stereo: true, encodeSeconds });
}

function interleave(first, second) {
  const frames = new Int16Array(2 * first.length);
  for (let f = 0; f < first.length; ++f) {
    frames[2 * f] = first[f];
    frames[2 * f + 1] = second[f];
  }
  return frames;
}

// A file libsndfile reads; one it does not know gives { unrecognised }, for
// the page to try the browser's decoder on.
async function encodeFile({ file, level, channel, gainDb, stereo }) {
  const sound = core.loadSound(file, { channel, gainDb, stereo });
  if (sound.unrecognised) return { result: { unrecognised: true, message: sound.error }, transfer: [] };
  if (sound.error) throw new InputError(sound.error);
  if (stereo) {
    const { first, second, ...source } = sound;
    return encodeStereo(first, second, level, source);
  }
  const { samples, ...source } = sound;
  return encodeMono(samples, level, source);
}

// Channels the browser decoded, at 22050 Hz, taken as adptool's settings
// take a file's channels.
async function encode({ channels, level, channel, gainDb, stereo }) {
  const gain = Math.fround(10 ** (gainDb / 20));
  const scaled = (samples) => (gain === 1 ? samples : samples.map((value) => Math.fround(value * gain)));
  // The browser's decoding cannot be made again in a worker: its row keeps
  // the samples.
  const source = { invalid: 0, channels: channels.length, decodedByBrowser: true };
  if (stereo) {
    const first = toSixteenBitMono([scaled(channels[0])]);
    const second = toSixteenBitMono([scaled(channels[1] ?? channels[0])]);
    const kept = { ...source, clipped: first.clipped + second.clipped };
    const done = encodeStereo(first.samples, second.samples, level, kept);
    done.result.original = interleave(first.samples, second.samples);
    return done;
  }
  if (channel > channels.length) throw new InputError(`has ${channels.length} channels, no channel ${channel}`);
  const taken = channel > 0 ? [channels[channel - 1]] : channels;
  const { samples, clipped } = toSixteenBitMono(taken.map(scaled));
  return encodeMono(samples, level, { ...source, clipped, original: samples });
}

async function openAdp({ file, layout }) {
  // adptool info's refusals, in its words.
  if (file.length < core.headerSize) throw new InputError('is shorter than the 16-byte ADP header');
  const other = core.otherFormat(file);
  if (other) throw new InputError(`is ${other} file, not ADP`);
  const block = file.subarray(core.headerSize);
  const guess = core.guessLayout(block);
  // Undecided files are read as mono.
  const stereo = layout === 'auto' ? guess.layout === 'stereo' : layout === 'stereo';
  const samples = core.decode(block, stereo);
  const channels = stereo ? 2 : 1;
  const wav = core.wavFile(samples, channels);
  const pictures = [...Array(channels).keys()].map((c) => pictureOf(samples, null, channels, c));
  const result = {
    guess,
    stereo,
    frames: samples.length / channels,
    pictures,
    wav: new Blob([wav], { type: 'audio/wav' }),
    wavHeaderSize: core.wavHeaderSize,
    lengthField: core.lengthField(file),
    dataBytes: block.length,
  };
  return { result, transfer: pictures.flatMap(pictureBuffers) };
}

// An encoded row's two versions for playing, each a task of its own so
// that the ADP file's, decoded at once, plays while the file is read again
// (or taken from the samples the row kept) for the other.
async function playableOriginal({ file, settings, original }) {
  let signal = original;
  if (!signal) {
    const sound = core.loadSound(file, settings);
    if (sound.error) throw new InputError(sound.error);
    signal = settings.stereo ? interleave(sound.first, sound.second) : sound.samples;
  }
  return { result: signal, transfer: original ? [] : [signal.buffer] };
}

// The decoding of an ADP file, or of its first `frames` frames only: the
// codes are read in order from the start, so the beginning of a long file is
// heard at once while the rest is decoded.
async function playableAdp({ adp, stereo, frames = Infinity }) {
  const codes = stereo ? frames : Math.ceil(frames / 2);
  const part = Number.isFinite(frames) ? adp.slice(0, core.headerSize + codes) : adp;
  const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(part));
  const decoded = core.decode(bytes.subarray(core.headerSize), stereo);
  return { result: decoded, transfer: [decoded.buffer] };
}

// What a row says when the work failed.
// The core's code could not be fetched or started: no fault of the file's.
class CoreNotLoaded extends Error {
  constructor(cause) {
    super(`the core could not be loaded (${cause && cause.message ? cause.message : cause})`);
  }
}

function failureText(error) {
  if (error instanceof InputError || error instanceof CoreNotLoaded) return error.message;
  // Allocation failures, and the core aborting when its memory cannot grow.
  if (error instanceof RangeError || error instanceof WebAssembly.RuntimeError || /memory/i.test(String(error)))
    return TOO_LONG;
  return `failed: ${error && error.message ? error.message : error}`;
}

// A search spread over workers (see spread_search.js): this worker read the
// file and joins; any worker searches segments.
let search = null;

function closeSearch() {
  search?.free();
  search = null;
}

async function openSearch({ file, level, channel, gainDb }) {
  closeSearch();
  const opened = core.openSearch(file, { channel, gainDb }, level);
  if (opened.unrecognised) return { result: { unrecognised: true, message: opened.error }, transfer: [] };
  if (opened.error) throw new InputError(opened.error);
  search = Object.assign(opened.search, { started: performance.now() });
  return { result: { segments: search.segments, sampleCount: search.sampleCount }, transfer: [] };
}

// Once the whole file is read: { lengthChanged } when it read to another
// length than it declared, and so than the search was planned for.
async function whenRead() {
  return { result: await search.reading, transfer: [] };
}

// The search planned anew for the signal as it was read.
async function searchAgain({ level }) {
  search.again(level);
  return { result: { segments: search.segments, sampleCount: search.sampleCount }, transfer: [] };
}

async function searchHere({ index }) {
  return { result: { joined: search.here(index) }, transfer: [] };
}

async function segmentSamples({ index, into }) {
  const samples = await search.samplesOf(index, into);
  return { result: { samples }, transfer: samples ? [samples.buffer] : [] };
}

async function searchSegment({ samples, sampleCount, level, index, into }) {
  const bytes = core.searchSegment(samples, sampleCount, level, index, into);
  // The samples' buffer goes back, to carry another segment's samples (and
  // addSegment's the result's): made anew for each segment, they were
  // garbage enough to double the page's memory over a batch.
  return { result: { bytes, spent: samples.buffer }, transfer: [bytes.buffer, samples.buffer] };
}

async function addSegment({ bytes }) {
  return { result: { joined: search.add(bytes), spent: bytes.buffer }, transfer: [bytes.buffer] };
}

async function finishSearch() {
  try {
    const { encoded, signal, source } = search.finish();
    const encodeSeconds = (performance.now() - search.started) / 1000;
    return finished(encoded, signal, 1, { ...source, encodeSeconds, awaited: search.awaited });
  } finally {
    closeSearch();
  }
}

async function soundExtensions() {
  return { result: core.soundExtensions(), transfer: [] };
}

// The core loaded and run once, on a third of a second of a made-up sound
// (44.1 kHz stereo, as most inputs are, so that the resampling runs too), by
// a worker started ahead of its files: the engine compiles its faster code
// for what runs most only once that has run a while, which the first files
// of a batch paid for.
async function rehearse() {
  const rate = 44100;
  const frames = Math.floor(rate / 3);
  const wav = new DataView(new ArrayBuffer(44 + frames * 4));
  const text = (at, value) => [...value].forEach((c, i) => wav.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  wav.setUint32(4, 36 + frames * 4, true);
  text(8, 'WAVEfmt ');
  wav.setUint32(16, 16, true);
  wav.setUint16(20, 1, true);
  wav.setUint16(22, 2, true);
  wav.setUint32(24, rate, true);
  wav.setUint32(28, rate * 4, true);
  wav.setUint16(32, 4, true);
  wav.setUint16(34, 16, true);
  text(36, 'data');
  wav.setUint32(40, frames * 4, true);
  for (let i = 0; i < frames; ++i) {
    const value = Math.round(8000 * Math.sin(i / 7) + 3000 * Math.sin(i / 2.3));
    wav.setInt16(44 + 4 * i, value, true);
    wav.setInt16(46 + 4 * i, -value, true);
  }
  const file = new File([wav.buffer], 'rehearsal.wav');
  for (const level of ['fast', 'normal']) await encodeFile({ file, level, channel: 0, gainDb: 0, stereo: false });
  return { result: null, transfer: [] };
}

const tasks = {
  rehearse,
  encodeFile,
  encode,
  openAdp,
  playableOriginal,
  playableAdp,
  soundExtensions,
  openSearch,
  whenRead,
  searchAgain,
  searchHere,
  segmentSamples,
  searchSegment,
  addSegment,
  finishSearch,
};

// The compiled core: made by the pool's compiling worker (compileCore), and
// handed by it to each worker through a channel of their own (shareCore,
// coreFrom).
let compiled = null;
let compiledHere = null;
const COMPILE_WAIT_MILLISECONDS = 20000;

function coreFrom(port) {
  // Not kept waiting for ever should the compiling worker never answer.
  compiled = new Promise((resolve) => {
    const waited = setTimeout(() => resolve(null), COMPILE_WAIT_MILLISECONDS);
    port.onmessage = ({ data }) => {
      clearTimeout(waited);
      port.close();
      resolve(data);
    };
  });
}

self.onmessage = async ({ data: { id, task, input, core: requested, port } }) => {
  if (task === 'compileCore') {
    compiledHere = compileCore(requested).catch(() => null);
    return;
  }
  if (task === 'shareCore') {
    port.postMessage(await compiledHere);
    port.close();
    return;
  }
  if (task === 'coreFrom') {
    coreFrom(port);
    return;
  }
  try {
    core ??= await loadCore(requested, await compiled).catch((error) => {
      throw new CoreNotLoaded(error);
    });
    // The search tells how far it has come, a segment at a time.
    core.module.onProgress = everyFewTenths((done, total) => self.postMessage({ id, progress: done / total }));
    const { result, transfer } = await tasks[task](input);
    self.postMessage({ id, ok: true, result }, transfer);
  } catch (error) {
    // An aborted module is of no further use: the next task loads a new one.
    if (!(error instanceof InputError || error instanceof SearchEnded)) {
      core = null;
      search?.abandon();
      search = null;
    }
    self.postMessage({ id, ok: false, message: failureText(error) });
  }
};
