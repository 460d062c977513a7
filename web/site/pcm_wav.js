// 16-bit PCM WAV files at 22050 Hz, read as they lie. The browser's decoders
// do not give such samples back exactly (one scales positive samples by
// 1/32767 and negative ones by 1/32768), and the encoder's input must be the
// file's own samples for the page to write the bytes adptool writes. Any
// other file goes to the browser's decoder.
import { SAMPLE_RATE } from './adp_core.js';

const WAVE_FORMAT_PCM = 1;
const WAVE_FORMAT_EXTENSIBLE = 0xfffe;

const fourCC = (view, at) => String.fromCharCode(...new Uint8Array(view.buffer, view.byteOffset + at, 4));

// The channels as floats at full scale +-1 (sample / 32768), or null when the
// file is not a 16-bit PCM WAV file at 22050 Hz.
export function readPcmWav(bytes) {
  const view = new DataView(bytes);
  if (bytes.byteLength < 12 || fourCC(view, 0) !== 'RIFF' || fourCC(view, 8) !== 'WAVE') return null;
  let format = null;
  for (let at = 12; at + 8 <= bytes.byteLength;) {
    const id = fourCC(view, at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === 'fmt ' && size >= 16 && body + 16 <= bytes.byteLength) {
      let tag = view.getUint16(body, true);
      if (tag === WAVE_FORMAT_EXTENSIBLE && size >= 40 && body + 26 <= bytes.byteLength)
        tag = view.getUint16(body + 24, true);
      format = {
        tag,
        channels: view.getUint16(body + 2, true),
        rate: view.getUint32(body + 4, true),
        bits: view.getUint16(body + 14, true),
      };
    } else if (id === 'data') {
      if (
        !format ||
        format.tag !== WAVE_FORMAT_PCM ||
        format.bits !== 16 ||
        format.rate !== SAMPLE_RATE ||
        format.channels < 1
      )
        return null;
      // A data size past the end (a file still being written, or a streamed
      // one) means the samples that are there.
      const end = Math.min(bytes.byteLength, body + size);
      const frames = Math.floor((end - body) / (2 * format.channels));
      const channels = Array.from({ length: format.channels }, () => new Float32Array(frames));
      for (let f = 0; f < frames; ++f) {
        for (let c = 0; c < format.channels; ++c)
          channels[c][f] = view.getInt16(body + 2 * (f * format.channels + c), true) / 32768;
      }
      return channels;
    }
    at = body + size + (size % 2);
  }
  return null;
}
