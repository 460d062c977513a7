// The adp core and adptool's reading of sound files, compiled to
// WebAssembly, as the workers use them: buffers are copied into the module's
// memory, the core runs on them, and the results are copied out. Every ADP
// and WAV byte comes from the core itself, and every sample encoded from the
// same reading as adptool's.

// A module whose one function returns a vector (i8x16.splat): it validates
// only where the browser has WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0, 253, 15, 11,
]);

export const SAMPLE_RATE = 22050;

export function hasSimd() {
  return WebAssembly.validate(SIMD_PROBE);
}

// The build to load: the one with SIMD where the browser has it, unless
// `requested` is 'plain' (the page's ?core=plain).
export function coreVariant(requested) {
  return requested !== 'plain' && hasSimd() ? 'simd' : 'plain';
}

export async function loadCore(requested) {
  const variant = coreVariant(requested);
  const { default: createAdpCore } = await import(`./adp_core_${variant}.js`);
  return new Core(await createAdpCore(), variant);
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
  loadSound(file, { channel = 0, gainDb = 0, stereo = false } = {}) {
    const { FS } = this.module;
    const folder = '/input';
    if (!FS.analyzePath(folder).exists) FS.mkdir(folder);
    FS.mount(FS.filesystems.WORKERFS, { blobs: [{ name: 'sound', data: file }] }, folder);
    try {
      const path = new TextEncoder().encode(`${folder}/sound\0`);
      const loaded = this.withBuffers([path.length], (name) => {
        this.bytesAt(name, path.length).set(path);
        return this.module._adp_sound_load(name, channel, gainDb, stereo ? 1 : 0);
      });
      if (loaded === 0) throw new RangeError('out of memory');
      try {
        const error = this.textAt(this.module._adp_sound_error(loaded));
        if (error) return { error, unrecognised: this.module._adp_sound_unrecognised(loaded) === 1 };
        const count = this.module._adp_sound_count(loaded);
        const channel = (which) => this.samplesAt(this.module._adp_sound_samples(loaded, which), count).slice();
        return {
          ...(stereo ? { first: channel(0), second: channel(1) } : { samples: channel(0) }),
          rate: this.module._adp_sound_rate(loaded),
          channels: this.module._adp_sound_channels(loaded),
          format: this.textAt(this.module._adp_sound_format(loaded)),
          clipped: this.module._adp_sound_clipped(loaded),
          invalid: this.module._adp_sound_invalid(loaded),
        };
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
    const decodedCount = 2 * blockSize + 1;
    const name = new TextEncoder().encode(`${level}\0`);
    const { size, peak, snr, snrSize } = this.comparison;
    const sizes = [2 * samples.length, blockSize, 2 * decodedCount, size, name.length];
    return this.withBuffers(sizes, (input, block, decoded, comparison, levelName) => {
      this.samplesAt(input, samples.length).set(samples);
      this.bytesAt(levelName, name.length).set(name);
      if (!this.module._adp_encode(input, samples.length, levelName, block, decoded, comparison)) {
        throw new Error(`no level named ${level}`);
      }
      const file = new Uint8Array(this.headerSize + blockSize);
      file.set(this.header(blockSize));
      file.set(this.bytesAt(block, blockSize), this.headerSize);
      const text = this.bytesAt(comparison + snr, snrSize);
      return {
        file,
        decoded: this.samplesAt(decoded, decodedCount).slice(),
        peakError: new DataView(this.module.HEAPU8.buffer, comparison + peak, 4).getInt32(0, true),
        snrText: new TextDecoder().decode(text.subarray(0, text.indexOf(0))),
      };
    });
  }

  // Two channels to a whole stereo ADP file, as adptool encode --stereo
  // writes it, with what it decodes to (interleaved) and each channel's
  // figures.
  encodeStereo(first, second, level) {
    const frames = first.length;
    const blockSize = Math.max(frames - 1, 0);
    const name = new TextEncoder().encode(`${level}\0`);
    const { size, peak, snr, snrSize } = this.comparison;
    const sizes = [2 * frames, 2 * frames, blockSize, 4 * Math.max(frames, 1), 2 * size, name.length];
    return this.withBuffers(sizes, (high, low, block, decoded, comparisons, levelName) => {
      this.samplesAt(high, frames).set(first);
      this.samplesAt(low, frames).set(second);
      this.bytesAt(levelName, name.length).set(name);
      if (!this.module._adp_encode_stereo(high, low, frames, levelName, block, decoded, comparisons)) {
        throw new Error(`no level named ${level}`);
      }
      const file = new Uint8Array(this.headerSize + blockSize);
      file.set(this.header(blockSize));
      file.set(this.bytesAt(block, blockSize), this.headerSize);
      const figures = [0, 1].map((c) => {
        const at = comparisons + c * size;
        const text = this.bytesAt(at + snr, snrSize);
        return {
          peakError: new DataView(this.module.HEAPU8.buffer, at + peak, 4).getInt32(0, true),
          snrText: new TextDecoder().decode(text.subarray(0, text.indexOf(0))),
        };
      });
      return { file, decoded: this.samplesAt(decoded, 2 * frames).slice(), perChannel: figures };
    });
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
