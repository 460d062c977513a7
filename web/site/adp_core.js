// The adp core and adptool's reading of sound files, compiled to
// WebAssembly, as the workers use them: buffers are copied into the module's
// memory, the core runs on them, and the results are copied out. Every ADP
// and WAV byte comes from the core itself, and every sample encoded from the
// same reading as adptool's.

import { coreVariant } from './core_build.js';
import { InputError } from './input_error.js';

// The two builds, named whole so that a bundler finds both.
const BUILDS = { simd: () => import('./adp_core_simd.js'), plain: () => import('./adp_core_plain.js') };

// `compiled`: compileCore's module; without it the worker compiles its own.
export async function loadCore(requested, compiled = null) {
  const variant = coreVariant(requested);
  const { default: createAdpCore } = await BUILDS[variant]();
  if (!compiled) return new Core(await createAdpCore(), variant);
  // The module's start waits for the instance for ever if it is never
  // given one: a failure to make it fails the load instead.
  let failed;
  const failure = new Promise((resolve, reject) => (failed = reject));
  const instantiateWasm = (imports, receive) => {
    WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled), failed);
    return {};
  };
  return new Core(await Promise.race([createAdpCore({ instantiateWasm }), failure]), variant);
}

// The file system a worker mounts a File in reads what it is asked for, one
// call of the browser's file reader a read: the decoders ask a few
// kilobytes at a time, which made reading a file slower than encoding it.
// Reads are served from a megabyte read ahead instead.
const READ_AHEAD = 1 << 20;

function readAhead(workerfs) {
  let cached = { node: null, start: 0, bytes: new Uint8Array(0) };
  const reader = new FileReaderSync();
  workerfs.stream_ops.read = (stream, buffer, offset, length, position) => {
    const { node } = stream;
    if (position >= node.size) return 0;
    const end = Math.min(position + length, node.size);
    if (cached.node !== node || position < cached.start || end > cached.start + cached.bytes.length) {
      const until = Math.min(node.size, Math.max(end, position + READ_AHEAD));
      cached = {
        node,
        start: position,
        bytes: new Uint8Array(reader.readAsArrayBuffer(node.contents.slice(position, until))),
      };
    }
    buffer.set(cached.bytes.subarray(position - cached.start, end - cached.start), offset);
    return end - position;
  };
  return () => (cached = { node: null, start: 0, bytes: new Uint8Array(0) });
}

// `count` elements of `Type` in the ArrayBuffer `into` (a buffer handed
// back to be used again) where it is large enough, else in a new one.
function arrayIn(into, Type, count) {
  return into?.byteLength >= count * Type.BYTES_PER_ELEMENT ? new Type(into, 0, count) : new Type(count);
}

class Core {
  constructor(module, variant) {
    this.module = module;
    this.variant = variant;
    this.forgetReadAhead = readAhead(module.FS.filesystems.WORKERFS);
    this.mounts = 0;
    // The layouts the core gives, written nowhere else.
    this.headerSize = module._adp_header_size();
    this.wavHeaderSize = module._adp_wav_header_size();
    this.comparison = {
      size: module._adp_comparison_size(),
      peak: module._adp_comparison_peak_offset(),
      snr: module._adp_comparison_snr_offset(),
      snrSize: module._adp_comparison_snr_size(),
    };
  }

  // Memory in the module, or a RangeError when it has no more to give.
  allocate(bytes) {
    const pointer = this.module._malloc(Math.max(bytes, 1));
    if (pointer === 0) throw new RangeError('out of memory');
    return pointer;
  }

  // The views must be taken again after every allocation: growing the
  // memory replaces its buffer.
  bytesAt(pointer, length) {
    return this.module.HEAPU8.subarray(pointer, pointer + length);
  }

  samplesAt(pointer, count) {
    return this.module.HEAP16.subarray(pointer >> 1, (pointer >> 1) + count);
  }

  withBuffers(sizes, work) {
    const pointers = [];
    try {
      for (const size of sizes) pointers.push(this.allocate(size));
      return work(...pointers);
    } finally {
      for (const pointer of pointers) this.module._free(pointer);
    }
  }

  // A NUL-terminated string of the module's.
  textAt(pointer) {
    const bytes = this.module.HEAPU8;
    let end = pointer;
    while (bytes[end] !== 0) ++end;
    return new TextDecoder().decode(bytes.subarray(pointer, end));
  }

  // A sound file (a File or Blob) read as adptool reads it: 22050 Hz 16-bit
  // samples, the mean of the channels or `channel` alone (from 1), or with
  // `stereo` two channels (a mono file's one twice); `gainDb` applied. The
  // file is read a piece at a time where it lies, not copied whole. What
  // cannot be read gives { error }, with `unrecognised` where the format is
  // not one libsndfile knows.
  loadSound(file, settings = {}) {
    const sound = this.openSound(file, settings);
    try {
      sound.readAll();
      const failure = sound.failure();
      if (failure) return failure;
      const channel = (which) => sound.samples(which).slice();
      return {
        ...(settings.stereo ? { first: channel(0), second: channel(1) } : { samples: channel(0) }),
        ...sound.source(),
      };
    } finally {
      sound.free();
    }
  }

  // A sound file opened as loadSound reads it (one channel) for a search at
  // `level` (a search's: normal, best or shaped) spread over workers: { search: a SpreadSearch },
  // or loadSound's { error }. Where the file declares its length for sure,
  // the search starts while the rest of the file is read.
  openSearch(file, settings, level) {
    const sound = this.openSound(file, { ...settings, stereo: false });
    try {
      const declared = sound.declared();
      if (declared < 0) sound.readAll();
      const failure = sound.failure();
      if (failure) {
        sound.free();
        return failure;
      }
      return { search: new SpreadSearch(this, sound, level, declared < 0 ? sound.count() : declared) };
    } catch (error) {
      sound.free();
      throw error;
    }
  }

  // The file mounted where adptool's reading opens it: a Sound.
  openSound(file, { channel = 0, gainDb = 0, stereo = false }) {
    const { FS } = this.module;
    // A folder of its own: a search's reading may still hold the last.
    const folder = `/input${++this.mounts}`;
    FS.mkdir(folder);
    FS.mount(FS.filesystems.WORKERFS, { blobs: [{ name: 'sound', data: file }] }, folder);
    const unmount = () => {
      FS.unmount(folder);
      FS.rmdir(folder);
      this.forgetReadAhead();
    };
    try {
      const loaded = this.withString(`${folder}/sound`, (name) =>
        this.module._adp_sound_open(name, channel, gainDb, stereo ? 1 : 0),
      );
      if (loaded === 0) throw new RangeError('out of memory');
      return new Sound(this, loaded, unmount);
    } catch (error) {
      unmount();
      throw error;
    }
  }

  // One segment of another worker's search, from the samples it reads: its
  // result, as bytes for that worker's SpreadSearch.add (in the ArrayBuffer
  // `into` where it is large enough).
  searchSegment(samples, sampleCount, level, index, into = null) {
    return this.withBuffers([2 * samples.length, 4], (input, size) =>
      this.withString(level, (name) => {
        this.samplesAt(input, samples.length).set(samples);
        const result = this.module._adp_segment_search(input, samples.length, sampleCount, name, index, size);
        if (result === 0) throw new Error(`segment ${index} could not be searched`);
        try {
          const count = this.module.HEAPU32[size >> 2];
          const bytes = arrayIn(into, Uint8Array, count);
          bytes.set(this.bytesAt(result, count));
          return bytes;
        } finally {
          this.module._free(result);
        }
      }),
    );
  }

  // `work(pointer)` on a NUL-terminated copy of `text` in the module.
  withString(text, work) {
    const bytes = new TextEncoder().encode(`${text}\0`);
    return this.withBuffers([bytes.length], (pointer) => {
      this.bytesAt(pointer, bytes.length).set(bytes);
      return work(pointer);
    });
  }

  // What a walked folder's encoding takes: ['aif', 'aiff', ...].
  soundExtensions() {
    return this.textAt(this.module._adp_sound_extensions()).split(',');
  }

  // A mono signal to a whole ADP file at the level of that name (fast,
  // normal, best or shaped), from the decoder's start state, with what the file
  // decodes to and how close that is to the signal.
  encode(samples, level) {
    const blockSize = this.module._adp_block_size(samples.length);
    const sizes = [2 * samples.length, blockSize, 2 * (2 * blockSize + 1), this.comparison.size];
    return this.withString(level, (levelName) =>
      this.withBuffers(sizes, (input, block, decoded, comparison) => {
        this.samplesAt(input, samples.length).set(samples);
        if (!this.module._adp_encode(input, samples.length, levelName, block, decoded, comparison)) {
          throw new Error(`no level named ${level}`);
        }
        return this.encoded(block, blockSize, decoded, comparison);
      }),
    );
  }

  // What encode gives, from the buffers an encoding filled.
  encoded(block, blockSize, decoded, comparison) {
    return {
      file: this.adpFile(block, blockSize),
      decoded: this.samplesAt(decoded, 2 * blockSize + 1).slice(),
      ...this.figuresAt(comparison),
    };
  }

  // A whole ADP file: the header and the data block at `block`.
  adpFile(block, blockSize) {
    const file = new Uint8Array(this.headerSize + blockSize);
    file.set(this.header(blockSize));
    file.set(this.bytesAt(block, blockSize), this.headerSize);
    return file;
  }

  // A comparison's figures, read by the layout the core gives.
  figuresAt(comparison) {
    const { peak, snr, snrSize } = this.comparison;
    const text = this.bytesAt(comparison + snr, snrSize);
    return {
      peakError: new DataView(this.module.HEAPU8.buffer, comparison + peak, 4).getInt32(0, true),
      snrText: new TextDecoder().decode(text.subarray(0, text.indexOf(0))),
    };
  }

  // Two channels to a whole stereo ADP file, as adptool encode --stereo
  // writes it, with what it decodes to (interleaved) and each channel's
  // figures.
  encodeStereo(first, second, level) {
    const frames = first.length;
    const blockSize = Math.max(frames - 1, 0);
    const { size } = this.comparison;
    const sizes = [2 * frames, 2 * frames, blockSize, 4 * Math.max(frames, 1), 2 * size];
    return this.withString(level, (levelName) =>
      this.withBuffers(sizes, (high, low, block, decoded, comparisons) => {
        this.samplesAt(high, frames).set(first);
        this.samplesAt(low, frames).set(second);
        if (!this.module._adp_encode_stereo(high, low, frames, levelName, block, decoded, comparisons)) {
          throw new Error(`no level named ${level}`);
        }
        return {
          file: this.adpFile(block, blockSize),
          decoded: this.samplesAt(decoded, 2 * frames).slice(),
          perChannel: [0, 1].map((c) => this.figuresAt(comparisons + c * size)),
        };
      }),
    );
  }

  header(length) {
    return this.withBuffers([this.headerSize], (header) => {
      this.module._adp_header(length, header);
      return this.bytesAt(header, this.headerSize).slice();
    });
  }

  lengthField(file) {
    return this.withBuffers([this.headerSize], (header) => {
      this.bytesAt(header, this.headerSize).set(file.subarray(0, this.headerSize));
      return this.module._adp_length_field(header) >>> 0;
    });
  }

  // Which other format's file this is ("a WAV", ...), by its first bytes;
  // null for an ADP file.
  otherFormat(file) {
    const start = file.subarray(0, 64);
    return this.withBuffers([start.length], (bytes) => {
      this.bytesAt(bytes, start.length).set(start);
      const found = this.module._adp_other_format(bytes, start.length);
      return found === 0 ? null : this.textAt(found);
    });
  }

  // The data block decoded: mono samples, or stereo frames interleaved.
  decode(block, stereo) {
    const count = stereo ? 2 * (block.length + 1) : 2 * block.length + 1;
    return this.withBuffers([block.length, 2 * count], (input, output) => {
      this.bytesAt(input, block.length).set(block);
      if (stereo) this.module._adp_decode_stereo(input, block.length, output);
      else this.module._adp_decode_mono(input, block.length, output);
      return this.samplesAt(output, count).slice();
    });
  }

  // { layout: 'mono', 'stereo' or 'undecided', text: why, in adptool's words }.
  guessLayout(block) {
    return this.withBuffers([block.length, 200], (input, text) => {
      this.bytesAt(input, block.length).set(block);
      const layout = ['mono', 'stereo', 'undecided'][this.module._adp_guess_layout(input, block.length, text)];
      return { layout, text: this.textAt(text) };
    });
  }

  // A 22050 Hz 16-bit WAV file of interleaved samples.
  wavFile(samples, channels) {
    const frames = samples.length / channels;
    const file = new Uint8Array(this.wavHeaderSize + 2 * samples.length);
    this.withBuffers([this.wavHeaderSize], (header) => {
      this.module._adp_wav_header(channels, frames, header);
      file.set(this.bytesAt(header, this.wavHeaderSize));
    });
    const data = new DataView(file.buffer, this.wavHeaderSize);
    for (let i = 0; i < samples.length; ++i) data.setInt16(2 * i, samples[i], true);
    return file;
  }
}

// A search ended, or planned anew, before the task that waited for it:
// nothing is wrong with the module.
export class SearchEnded extends Error {}

// The next task of the worker's, after the messages already waiting (a
// timer's wait grows to 4 ms once timers nest).
function nextTask() {
  return new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });
}

// A sound file as adptool's reading opened it in the module, read at once
// or a few pieces at a time.
export class Sound {
  constructor(core, loaded, unmount) {
    this.core = core;
    this.loaded = loaded;
    this.unmount = unmount;
  }

  // Up to `pieces` more pieces read: 1 while there is more, 0 once all is
  // read (and the file is let go), -1 when it cannot be read (failure).
  read(pieces) {
    const more = this.core.module._adp_sound_read(this.loaded, pieces);
    if (more <= 0) this.letGo();
    return more;
  }

  readAll() {
    while (this.read(1 << 20) > 0);
  }

  // { error, unrecognised } for a file that cannot be read; null else.
  failure() {
    const module = this.core.module;
    const error = this.core.textAt(module._adp_sound_error(this.loaded));
    return error ? { error, unrecognised: module._adp_sound_unrecognised(this.loaded) === 1 } : null;
  }

  // The samples it will have where the file declares them for sure; -1
  // where it does not, or once read.
  declared() {
    return this.core.module._adp_sound_declared(this.loaded);
  }

  count() {
    return this.core.module._adp_sound_count(this.loaded);
  }

  // Channel `which`, as far as it is read, as a view: taken again after
  // anything that may allocate.
  samples(which = 0) {
    return this.core.samplesAt(this.core.module._adp_sound_samples(this.loaded, which), this.count());
  }

  // What the reading tells of the file (clipped and invalid once read).
  source() {
    const { core, loaded } = this;
    const module = core.module;
    return {
      rate: module._adp_sound_rate(loaded),
      channels: module._adp_sound_channels(loaded),
      format: core.textAt(module._adp_sound_format(loaded)),
      clipped: module._adp_sound_clipped(loaded),
      invalid: module._adp_sound_invalid(loaded),
    };
  }

  letGo() {
    this.unmount?.();
    this.unmount = null;
  }

  free() {
    this.letGo();
    if (this.loaded) this.core.module._adp_sound_free(this.loaded);
    this.loaded = 0;
  }
}

// Pieces of 16384 frames read between two tasks of the worker's: a few
// milliseconds of a worker's time, which the samples' requests wait.
const PIECES_A_STEP = 8;

// A search of one signal, held in the module of the worker that reads it,
// its segments searched there (here) or by other workers (add, with the
// bytes their searchSegment gave), joined in order. The rest of the file is
// read meanwhile, between the requests for the samples read so far.
export class SpreadSearch {
  constructor(core, sound, level, sampleCount) {
    this.core = core;
    this.sound = sound;
    this.waiters = [];
    this.awaited = 0; // requests for samples not read yet
    this.failed = null;
    this.lengthChanged = false;
    this.open(level, sampleCount);
    this.reading = sound.declared() < 0 ? Promise.resolve(this.ended()) : this.readRest();
    this.reading.catch(() => {}); // told to whoever waits for it
  }

  open(level, sampleCount) {
    const module = this.core.module;
    this.job = this.core.withString(level, (name) => module._adp_search_open(this.sound.loaded, name, sampleCount));
    if (this.job === 0) throw new RangeError('too long');
    this.segments = module._adp_search_segments(this.job);
    this.sampleCount = module._adp_search_sample_count(this.job);
  }

  async readRest() {
    for (;;) {
      const more = this.sound.read(PIECES_A_STEP);
      if (more < 0) throw this.fail(new InputError(this.sound.failure().error));
      this.wake();
      if (more === 0) break;
      await nextTask();
      if (!this.job) return undefined; // freed meanwhile
    }
    return this.ended();
  }

  // Once the file is read: whether it read to the length planned for (else
  // its results are of no use, and `again` makes the search anew).
  ended() {
    try {
      this.checked(this.core.module._adp_search_sound_read(this.job));
    } catch (error) {
      this.fail(error);
      if (!(error instanceof SearchEnded)) throw error;
      this.lengthChanged = true;
      return { lengthChanged: true };
    }
    this.wake();
    return { lengthChanged: false };
  }

  fail(error) {
    this.failed = error;
    for (const { reject } of this.waiters.splice(0)) reject(error);
    return error;
  }

  wake() {
    const count = this.sound.count();
    const ready = this.waiters.filter(({ end }) => end <= count);
    this.waiters = this.waiters.filter(({ end }) => end > count);
    for (const { resolve } of ready) resolve();
  }

  // Once the samples up to `end` are read.
  until(end) {
    if (this.failed) return Promise.reject(this.failed);
    if (end <= this.sound.count()) return Promise.resolve();
    ++this.awaited;
    return new Promise((resolve, reject) => this.waiters.push({ end, resolve, reject }));
  }

  // The search made anew, for the whole signal as it was read.
  again(level) {
    this.core.module._adp_search_free(this.job);
    this.job = 0;
    this.failed = null;
    this.lengthChanged = false;
    this.open(level, this.sound.count());
    this.reading = Promise.resolve(this.ended());
  }

  // The samples segment `index`'s search reads, for another worker, once
  // they are read: in the ArrayBuffer `into` where it is large enough; null
  // where the file read to another length than the search was planned for.
  async samplesOf(index, into = null) {
    const module = this.core.module;
    const begin = module._adp_search_reads_begin(this.job, index);
    const end = module._adp_search_reads_end(this.job, index);
    try {
      await this.until(end);
    } catch (error) {
      if (this.lengthChanged) return null;
      throw error;
    }
    const samples = arrayIn(into, Int16Array, end - begin);
    samples.set(this.sound.samples().subarray(begin, end));
    return samples;
  }

  // Each gives the number of segments joined so far.
  here(index) {
    return this.checked(this.core.module._adp_search_here(this.job, index));
  }

  add(bytes) {
    return this.core.withBuffers([bytes.length], (pointer) => {
      this.core.bytesAt(pointer, bytes.length).set(bytes);
      return this.checked(this.core.module._adp_search_add(this.job, pointer, bytes.length));
    });
  }

  checked(joined) {
    if (joined === -2) throw new SearchEnded('read to another length than it declares');
    if (joined < 0) throw new Error('a segment of the search could not be joined');
    return joined;
  }

  // Once every segment is joined: what encode gives, the signal, and what
  // the reading tells of the file.
  finish() {
    const core = this.core;
    const blockSize = core.module._adp_search_block_size(this.job);
    const sizes = [blockSize, 2 * (2 * blockSize + 1), core.comparison.size];
    const encoded = core.withBuffers(sizes, (block, decoded, comparison) => {
      if (!core.module._adp_search_finish(this.job, block, decoded, comparison)) {
        throw new Error('a segment of the search is missing');
      }
      return core.encoded(block, blockSize, decoded, comparison);
    });
    return { encoded, signal: this.sound.samples(), source: this.sound.source() };
  }

  free() {
    if (this.job) this.core.module._adp_search_free(this.job);
    this.job = 0;
    this.sound.free();
    this.fail(new SearchEnded('the search was ended'));
  }

  // Of a module that failed: nothing more is asked of it.
  abandon() {
    this.job = 0;
    this.fail(new SearchEnded('the search was ended'));
  }
}
