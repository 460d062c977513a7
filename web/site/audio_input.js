// What libsndfile cannot read (AAC, M4A) the browser may: its own decoder
// gives channels of samples at 22050 Hz, resampled to the rate of the
// context it decodes in (not as adptool resamples: such rows say so).
// Decoding needs the page's thread (workers have no audio context); the
// browser does the work on its own threads.
import { SAMPLE_RATE } from './core_build.js';
import { InputError, TOO_LONG } from './input_error.js';

// The extensions of such files, taken from a walked folder as well.
export const BROWSER_DECODED = ['aac', 'm4a'];

// A file's bytes; a file too large to hold gets the row's message.
export async function readBytes(file) {
  if (file.size === 0) throw new InputError('empty file');
  try {
    return await file.arrayBuffer();
  } catch (error) {
    throw new InputError(
      error instanceof RangeError || error?.name === 'NotReadableError'
        ? TOO_LONG
        : `cannot read it: ${error?.message ?? error}`,
    );
  }
}

export async function decodeToChannels(file) {
  const bytes = await readBytes(file);
  let buffer;
  try {
    const context = new OfflineAudioContext(1, 1, SAMPLE_RATE);
    buffer = await context.decodeAudioData(bytes);
  } catch (error) {
    if (error instanceof RangeError || error?.name === 'QuotaExceededError') throw new InputError(TOO_LONG);
    throw new InputError('not a sound file this browser can decode');
  }
  const channels = [];
  try {
    for (let c = 0; c < buffer.numberOfChannels; ++c) {
      const samples = new Float32Array(buffer.length);
      buffer.copyFromChannel(samples, c);
      channels.push(samples);
    }
  } catch (error) {
    throw new InputError(TOO_LONG);
  }
  return channels;
}
