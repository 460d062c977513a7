// The adp core and adptool's reading of sound files, compiled to
// WebAssembly, as the workers use them: buffers are copied into the module's
// memory, the core runs on them, and the results are copied out. Every ADP
// and WAV byte comes from the core itself, and every sample encoded from the
// same reading as adptool's.

import { coreVariant } from './core_build.js';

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
    return this.withSound(file, settings, (loaded, count) => {
      const channel = (which) => this.samplesAt(this.module._adp_sound_samples(loaded, which), count).slice();
      return settings.stereo ? { first: channel(0), second: channel(1) } : { samples: channel(0) };
    });
  }

  // A sound file read as loadSound reads it (one channel), its samples kept
  // in the module for a search at `level` (normal or best) spread over
  // workers: { search: a SpreadSearch, and what loadSound tells of the file }.
  openSearch(file, settings, level) {
    return this.withSound(file, { ...settings, stereo: false }, (loaded) => {
      const job = this.withString(level, (name) => this.module._adp_search_open(loaded, name));
      if (job === 0) throw new RangeError('too long');
      return { search: new SpreadSearch(this, job) };
    });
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

  // The file read by adptool's code; `use(loaded, count)` takes what it
  // wants of the reading before it is freed.
  withSound(file, { channel = 0, gainDb = 0, stereo = false }, use) {
    const { FS } = this.module;
    const folder = '/input';
    if (!FS.analyzePath(folder).exists) FS.mkdir(folder);
    FS.mount(FS.filesystems.WORKERFS, { blobs: [{ name: 'sound', data: file }] }, folder);
    try {
      const loaded = this.withString(`${folder}/sound`, (name) =>
        this.module._adp_sound_load(name, channel, gainDb, stereo ? 1 : 0),
      );
      if (loaded === 0) throw new RangeError('out of memory');
      try {
        const error = this.textAt(this.module._adp_sound_error(loaded));
        if (error) return { error, unrecognised: this.module._adp_sound_unrecognised(loaded) === 1 };
        const source = {
          rate: this.module._adp_sound_rate(loaded),
          channels: this.module._adp_sound_channels(loaded),
          format: this.textAt(this.module._adp_sound_format(loaded)),
          clipped: this.module._adp_sound_clipped(loaded),
          invalid: this.module._adp_sound_invalid(loaded),
        };
        return { ...use(loaded, this.module._adp_sound_count(loaded)), ...source };
      } finally {
        this.module._adp_sound_free(loaded);
      }
    } finally {
      FS.unmount(folder);
      this.forgetReadAhead();
    }
  }

  // What a walked folder's encoding takes: ['aif', 'aiff', ...].
  soundExtensions() {
    return this.textAt(this.module._adp_sound_extensions()).split(',');
  }

  // A mono signal to a whole ADP file at the level of that name (fast,
  // normal or best), from the decoder's start state, with what the file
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

// A search of one signal, held in the module of the worker that read it,
// its segments searched there (here) or by other workers (add, with the
// bytes their searchSegment gave), joined in order.
class SpreadSearch {
  constructor(core, job) {
    this.core = core;
    this.job = job;
    const module = core.module;
    this.segments = module._adp_search_segments(job);
    this.sampleCount = module._adp_search_sample_count(job);
  }

  // The samples segment `index`'s search reads, for another worker: in the
  // ArrayBuffer `into` where it is large enough.
  samplesOf(index, into = null) {
    const module = this.core.module;
    const begin = module._adp_search_reads_begin(this.job, index);
    const end = module._adp_search_reads_end(this.job, index);
    const samples = arrayIn(into, Int16Array, end - begin);
    samples.set(this.signal().subarray(begin, end));
    return samples;
  }

  // The signal, as a view: taken again after anything that may allocate.
  signal() {
    return this.core.samplesAt(this.core.module._adp_search_samples(this.job), this.sampleCount);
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
    if (joined < 0) throw new Error('a segment of the search could not be joined');
    return joined;
  }

  // Once every segment is joined: what encode gives, and the signal.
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
    return { encoded, signal: this.signal() };
  }

  free() {
    this.core.module._adp_search_free(this.job);
    this.job = 0;
  }
}
