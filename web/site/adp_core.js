// The adp core, compiled to WebAssembly, as the workers use it: buffers are
// copied into the module's memory, the core runs on them, and the results are
// copied out. Every ADP and WAV byte comes from the core itself.

// A module whose one function returns a vector (i8x16.splat): it validates
// only where the browser has WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0, 253, 15, 11,
]);

export const ADP_HEADER_SIZE = 16;
export const WAV_HEADER_SIZE = 44;
export const SAMPLE_RATE = 22050;
export const LEVELS = { fast: 0, default: 1, best: 2 };

export function hasSimd() {
  return WebAssembly.validate(SIMD_PROBE);
}

export async function loadCore() {
  const variant = hasSimd() ? 'simd' : 'plain';
  const { default: createAdpCore } = await import(`./adp_core_${variant}.js`);
  return new Core(await createAdpCore(), variant);
}

class Core {
  constructor(module, variant) {
    this.module = module;
    this.variant = variant;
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

  // A mono signal to a whole ADP file, from the decoder's start state, with
  // what the file decodes to and how close that is to the signal.
  encode(samples, level) {
    const blockSize = this.module._adp_block_size(samples.length);
    const decodedCount = 2 * blockSize + 1;
    return this.withBuffers([2 * samples.length, blockSize, 2 * decodedCount, 20], (input, block, decoded, comparison) => {
      this.samplesAt(input, samples.length).set(samples);
      this.module._adp_encode(input, samples.length, LEVELS[level], block, decoded, comparison);
      const file = new Uint8Array(ADP_HEADER_SIZE + blockSize);
      file.set(this.header(blockSize));
      file.set(this.bytesAt(block, blockSize), ADP_HEADER_SIZE);
      // ComparisonOut: int32 peak error, then the SNR text, NUL-terminated.
      const text = this.bytesAt(comparison + 4, 16);
      return {
        file,
        decoded: this.samplesAt(decoded, decodedCount).slice(),
        peakError: new DataView(this.module.HEAPU8.buffer, comparison, 4).getInt32(0, true),
        snrText: new TextDecoder().decode(text.subarray(0, text.indexOf(0))),
      };
    });
  }

  header(length) {
    return this.withBuffers([ADP_HEADER_SIZE], (header) => {
      this.module._adp_header(length, header);
      return this.bytesAt(header, ADP_HEADER_SIZE).slice();
    });
  }

  lengthField(file) {
    return this.withBuffers([ADP_HEADER_SIZE], (header) => {
      this.bytesAt(header, ADP_HEADER_SIZE).set(file.subarray(0, ADP_HEADER_SIZE));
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

  guessLayout(block) {
    return this.withBuffers([block.length, 8], (input, louder) => {
      this.bytesAt(input, block.length).set(block);
      const stereo = this.module._adp_guess_layout(input, block.length, louder) === 1;
      return { stereo, louderBy: new DataView(this.module.HEAPU8.buffer, louder, 8).getFloat64(0, true) };
    });
  }

  // A 22050 Hz 16-bit WAV file of interleaved samples.
  wavFile(samples, channels) {
    const frames = samples.length / channels;
    const file = new Uint8Array(WAV_HEADER_SIZE + 2 * samples.length);
    this.withBuffers([WAV_HEADER_SIZE], (header) => {
      this.module._adp_wav_header(channels, frames, header);
      file.set(this.bytesAt(header, WAV_HEADER_SIZE));
    });
    const data = new DataView(file.buffer, WAV_HEADER_SIZE);
    for (let i = 0; i < samples.length; ++i) data.setInt16(2 * i, samples[i], true);
    return file;
  }
}
