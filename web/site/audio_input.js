// What libsndfile cannot read (AAC, M4A) the browser may: its own decoder
// gives channels of samples at 22050 Hz, resampled to the rate of the
// context it decodes in (not as adptool resamples: such rows say so).
// Decoding needs the page's thread (workers have no audio context); the
// browser does the work on its own threads.
import { SAMPLE_RATE } from './core_build.js';
import { InputError, TOO_LONG } from './input_error.js';

// The extensions of such files, taken from a walked folder as well.
export const BROWSER_DECODED = ['aac', 'm4a'];

// How long a sound file likely is, told from its size alone (for planning
// its work, never for its bytes): as 16-bit 44.1 kHz stereo for
// uncompressed formats, as 128 kb/s for the others.
const UNCOMPRESSED = /\.(wav|wave|aif|aiff|aifc|w64|rf64|caf|au|snd|raw|adp)$/i;

export function likelySeconds(file) {
  return file.size / (UNCOMPRESSED.test(file.name) ? 176400 : 16000);
}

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

// Whether the file starts as a container the browser decodes and libsndfile
// does not (MP4 and its M4A and 3GP, AAC in ADTS or ADIF, WebM and
// Matroska): anything else is refused without reading it whole for the
// browser's decoder (a 1 GB file that neither reads took 1.2 GB to fail).
export async function browserMayDecode(file) {
  const start = new Uint8Array(await file.slice(0, 12).arrayBuffer());
  const text = (offset, length) => String.fromCharCode(...start.subarray(offset, offset + length));
  if (start.length < 12) return false;
  return (
    text(4, 4) === 'ftyp' ||
    (start[0] === 0xff && (start[1] & 0xf6) === 0xf0) ||
    text(0, 4) === 'ADIF' ||
    (start[0] === 0x1a && start[1] === 0x45 && start[2] === 0xdf && start[3] === 0xa3)
  );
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
