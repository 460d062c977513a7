// How the page words what it shows: levels, times, sizes, formats and
// where a row's samples came from.
import { SAMPLE_RATE } from './core_build.js';

// The levels as the quality menu names them.
export const LEVEL_NAMES = { fast: 'fast', normal: 'better', best: 'best', shaped: 'shaped' };

export function seconds(value) {
  return value < 0.01 ? 'under 0.01 s' : `${value.toFixed(2)} s`;
}

export function size(bytes) {
  if (bytes < 1000) return `${bytes} bytes`;
  const [value, unit] = bytes < 1e6 ? [bytes / 1e3, 'KB'] : bytes < 1e9 ? [bytes / 1e6, 'MB'] : [bytes / 1e9, 'GB'];
  return `${value.toFixed(value < 10 ? 1 : 0)} ${unit}`;
}

// libsndfile's name of a format without its gloss: "OGG (OGG Container
// format), Vorbis" is "OGG, Vorbis", and "WAV (Microsoft), Signed 16 bit
// PCM" is "WAV, Signed 16 bit PCM".
function plainFormat(format) {
  return format.replace(/ \([^)]*\)/g, '');
}

export function withExtension(name, extension) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + extension;
}

export function duration(samples) {
  const seconds = samples / SAMPLE_RATE;
  const minutes = Math.floor(seconds / 60);
  return minutes > 0 ? `${minutes}:${(seconds - 60 * minutes).toFixed(1).padStart(4, '0')}` : `${seconds.toFixed(2)} s`;
}

// A count with its thousands marked, as en-US writes it; by hand, because
// the first toLocaleString loads the locale's data on the page's thread (up
// to 50 ms, as the first file of a batch finished).
export const number = (value) => String(value).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

// Where the samples came from, as adptool names it.
export function sourceText(result) {
  if (result.decodedByBrowser) {
    const mixed = result.channels > 1 ? `, ${result.channels} channels mixed to mono` : '';
    return `decoded by the browser${mixed}${gainText(result.gainDb)}`;
  }
  const mixed = result.stereo || result.channel > 0 ? '' : ' mixed to mono';
  const channels = result.channels === 1 ? '1 channel' : `${result.channels} channels${mixed}`;
  const taken = result.channel > 0 && !result.stereo ? `, channel ${result.channel} alone` : '';
  return `${result.rate} Hz, ${channels}, ${plainFormat(result.format)}${taken}${gainText(result.gainDb)}`;
}

function gainText(gainDb) {
  return gainDb ? `, gain ${gainDb > 0 ? '+' : ''}${gainDb} dB` : '';
}
