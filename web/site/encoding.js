// A sound file encoded on the pool as adptool encodes it, its progress,
// and the finished row's figures, picture and players.
import { $ } from './dom.js';
import { SAMPLE_RATE } from './core_build.js';
import { browserMayDecode, decodeToChannels, likelySeconds } from './audio_input.js';
import { InputError, TOO_LONG } from './input_error.js';
import { drawComparison, ERROR_FLOOR_DB } from './waveform.js';
import { jobWeight } from './worker_pool.js';
import { SPREAD_MIN_SECONDS, spreadSearch, worthSpreading } from './spread_search.js';
import { LEVEL_NAMES, duration, number, seconds, size, sourceText, withExtension } from './page_texts.js';
import { drawWhenSeen } from './row_drawing.js';
import { downloadLink, setStatus } from './rows.js';
import { playControls } from './play_controls.js';
import { pool } from './page_pool.js';

// What Play decodes of a long file before it starts: this many seconds from
// where it plays.
const FIRST_SECONDS = 30;

// A sound file read and encoded in a worker as adptool does it; one whose
// format libsndfile does not know, decoded by the browser if it can.
// `settings`: { level, channel, gainDb, stereo }, as adptool's flags.
// Resolves with the ADP file (a Blob) and its CRC-32.
export async function encodeFile(file, row, settings, dropped) {
  if (file.size === 0) throw new InputError('empty file');
  const { level } = settings;
  const seconds = likelySeconds(file);
  const control = { onProgress: progressShown(row, level) };
  const cancel = $('.cancel', row);
  cancel.hidden = false;
  cancel.onclick = () => {
    control.cancel();
    $('.remove', row).focus(); // the Cancel button goes with the work
  };
  row.cancel = () => control.cancel();
  return pool
    .submit(
      async (run) => {
        setStatus(row, 'working', `reading and encoding (${LEVEL_NAMES[level]})…`);
        let result = await readAndEncode(run, file, settings, control, row);
        if (result.unrecognised) {
          const reason = result.message;
          if (!(await browserMayDecode(file))) throw new InputError(reason);
          setStatus(row, 'working', 'decoding in the browser…');
          const channels = await decodeToChannels(file).catch((error) => {
            throw new InputError(error.message === TOO_LONG ? TOO_LONG : reason);
          });
          setStatus(row, 'working', `encoding (${LEVEL_NAMES[level]})…`);
          result = await run(
            'encode',
            { channels, ...settings },
            channels.map((channel) => channel.buffer),
          );
        }
        return showEncoded(row, file, {
          ...result,
          level,
          dropped,
          channel: settings.channel,
          gainDb: settings.gainDb,
        });
      },
      control,
      jobWeight(seconds),
      seconds < SPREAD_MIN_SECONDS,
    )
    .finally(() => (cancel.hidden = true));
}

// A long mono search is spread over the workers the pool has spare; the
// fast level, stereo output and short files are one worker's task.
function spreads(settings, file) {
  return settings.level !== 'fast' && !settings.stereo && likelySeconds(file) >= SPREAD_MIN_SECONDS;
}

async function readAndEncode(run, file, settings, control, row) {
  if (!spreads(settings, file)) return run('encodeFile', { file, ...settings });
  const opened = await run('openSearch', { file, ...settings });
  if (opened.unrecognised) return opened;
  const search = () => spreadSearch(pool, run, opened, settings.level, control);
  // Only a search spread over other workers waits for its turn.
  const helpers = worthSpreading(opened)
    ? await pool.searchTurn(control, search, () =>
        setStatus(row, 'working', `read, waiting for the searches before it (${LEVEL_NAMES[settings.level]})…`),
      )
    : await search();
  return { ...(await run('finishSearch', {})), helpers };
}

// The search's progress on the row, with the time it will take yet, from
// how long the part done took since the search began (counted from its
// first report, the first report would always say "almost done").
function progressShown(row, level) {
  const started = performance.now();
  return (fraction) => {
    const now = performance.now();
    const left = fraction > 0 ? ((now - started) * (1 - fraction)) / fraction / 1000 : 0;
    const time = left >= 60 ? `${Math.floor(left / 60)} min ${Math.round(left % 60)} s` : `${Math.ceil(left)} s`;
    const done = Math.floor(100 * fraction);
    setStatus(
      row,
      'working',
      `encoding (${LEVEL_NAMES[level]})… ` + (left < 1 ? 'almost done' : `${done} %, about ${time} left`),
    );
    row.dataset.progress = fraction.toFixed(3);
  };
}

// The row of a finished encoding: its download, figures, waveform and
// players.
function showEncoded(row, file, result) {
  const adpName = withExtension(file.name, '.adp');
  downloadLink(row, result.adp, adpName);
  const frames = result.frames;
  // As adptool tells them: one channel's figures, or both.
  const snr = result.stereo ? result.perChannel.map((c) => `${c.snrText} dB`).join(' and ') : `${result.snrText} dB`;
  const peak = result.stereo ? result.perChannel.map((c) => c.peakError).join(' and ') : result.peakError;
  const made = result.stereo ? 'stereo ADP from ' : '';
  $('.figures', row).textContent =
    `${duration(frames)}, ${made}${sourceText(result)}, ${number(result.clipped)} clipped · ` +
    `SNR ${snr}, peak error ${peak} · ${size(file.size)} → ${size(result.adp.size)}`;
  row.dataset.snr = result.stereo ? result.perChannel.map((c) => c.snrText).join(' ') : result.snrText;
  row.dataset.source = result.decodedByBrowser ? 'browser' : 'libsndfile';
  row.dataset.peakError = peak;
  row.dataset.level = result.level;
  row.dataset.encodeSeconds = result.encodeSeconds.toFixed(3);
  row.dataset.helpers = String(result.helpers ?? 0); // workers that searched with the one that read the file
  row.dataset.awaited = String(result.awaited ?? 0); // their requests for samples not read yet
  row.dataset.seconds = ((performance.now() - result.dropped) / 1000).toFixed(3);
  showComparison(row, result.picture, result.frames / SAMPLE_RATE, result.stereo);
  $('.waveform', row).setAttribute(
    'aria-label',
    `Waveform of ${row.dataset.path}: the original and the decoded ADP, and their difference; ` +
      `SNR ${snr}, peak error ${peak}`,
  );
  const channels = result.stereo ? 2 : 1;
  const settings = { channel: result.channel, gainDb: result.gainDb, stereo: Boolean(result.stereo) };
  const { adp } = result;
  const kept = result.original; // only where the browser decoded the file
  playControls(
    row,
    ['original', 'decoded'],
    (from) => {
      const run = (task, input) => pool.submit((worker) => worker(task, input));
      const version = (task, input) => run(task, input).then((samples) => ({ samples, channels }));
      // A long file's first seconds from where it plays are heard while the
      // whole is decoded (one decoding of two hours took 0.8 s).
      const heardFirst = Math.ceil((from + FIRST_SECONDS) * SAMPLE_RATE);
      const stereo = settings.stereo;
      const decoded =
        heardFirst >= result.frames
          ? version('playableAdp', { adp, stereo })
          : version('playableAdp', { adp, stereo, frames: heardFirst }).then((first) => ({
              ...first,
              frames: result.frames,
              whole: run('playableAdp', { adp, stereo }),
            }));
      return {
        now: decoded.then((made) => ({ decoded: made })),
        later: { original: version('playableOriginal', { file, settings, original: kept }) },
      };
    },
    result.frames / SAMPLE_RATE,
  );
  row.dataset.core = result.variant;
  setStatus(row, 'done', `encoded (${LEVEL_NAMES[result.level]}) in ${seconds(result.encodeSeconds)}`);
  return { adp: result.adp, crc: result.crc };
}

// The original and the decoded waveform, and the legend that explains them.
function showComparison(row, picture, seconds, firstOfTwo = false) {
  const canvas = $('.waveform', row);
  canvas.hidden = false;
  const legend = $('.legend', row);
  legend.hidden = false;
  drawWhenSeen(row, () => drawComparison(canvas, picture, seconds));
  const swatch = (kind) => `<span class="swatch ${kind}"></span>`;
  legend.innerHTML =
    `${swatch('original')}original${swatch('decoded')}decoded ADP, on one scale` +
    `${swatch('error')}error, 0 to ${ERROR_FLOOR_DB} dB below full scale` +
    (firstOfTwo ? ' (the first channel)' : '');
}
