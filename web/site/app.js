// The page: a row per dropped file, the work handed to the worker pool, and
// each row's result shown, heard and offered for download as it comes.
import { coreVariant, SAMPLE_RATE } from './core_build.js';
import { BROWSER_DECODED, browserMayDecode, decodeToChannels, likelySeconds, readBytes } from './audio_input.js';
import { InputError, TOO_LONG } from './input_error.js';
import { play } from './player.js';
import { drawChannels, drawComparison, ERROR_FLOOR_DB } from './waveform.js';
import { CancelledError, WorkerPool, jobWeight } from './worker_pool.js';
import { chosenFolder, walkEntries } from './folder_walk.js';
import { SPREAD_MIN_SECONDS, spreadSearch, worthSpreading } from './spread_search.js';
import { zipFile } from './zip_file.js';

// ?workers=N and ?core=plain choose the pool's size and the core's build.
const options = new URLSearchParams(location.search);
const coreChoice = options.get('core') ?? '';
const pool = new WorkerPool(Number(options.get('workers')) || navigator.hardwareConcurrency || 2, coreChoice);
// The extensions a walked folder's files are encoded by, from the worker's
// reading (the same list as adptool's walk).
// It is also the first task, which loads the core: where that fails, the
// page says so at once (a drop would otherwise do nothing).
const soundExtensions = pool.submit((run) => run('soundExtensions', {})).then((list) => new Set(list));
soundExtensions.catch(showCoreProblem);

function showCoreProblem(error) {
  const notice = $('#core-problem');
  $('.reason', notice).textContent = `What failed: ${error.message}.`;
  notice.hidden = false;
}

const $ = (selector, root = document) => root.querySelector(selector);

// The levels as the quality menu names them.
const LEVEL_NAMES = { fast: 'fast', normal: 'better', best: 'best' };

function seconds(value) {
  return value < 0.01 ? 'under 0.01 s' : `${value.toFixed(2)} s`;
}

function size(bytes) {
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

function withExtension(name, extension) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + extension;
}

function duration(samples) {
  const seconds = samples / SAMPLE_RATE;
  const minutes = Math.floor(seconds / 60);
  return minutes > 0 ? `${minutes}:${(seconds - 60 * minutes).toFixed(1).padStart(4, '0')}` : `${seconds.toFixed(2)} s`;
}

// A count with its thousands marked, as en-US writes it; by hand, because
// the first toLocaleString loads the locale's data on the page's thread (up
// to 50 ms, as the first file of a batch finished).
const number = (value) => String(value).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

function downloadLink(row, blob, name) {
  const link = $('.download', row);
  if (link.href) URL.revokeObjectURL(link.href); // the bytes of an earlier encoding
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.textContent = `Download ${name}`;
  link.hidden = false;
  delete row.dataset.downloaded;
  link.onclick = () => (row.dataset.downloaded = 'true');
}

// Encoded rows whose results would be lost with the page: at work, or done
// and downloaded neither alone nor in their batch's archive. (An ADP file's
// WAV is made again by dropping it again.)
function unsaved() {
  return [...document.querySelectorAll('li.file:not([data-decoding])')].filter(
    (row) =>
      row.dataset.state === 'working' ||
      (row.dataset.state === 'done' && !row.dataset.downloaded && !row.closest('.batch')?.dataset.downloaded),
  ).length;
}

function newRow(batch, { file, path }) {
  const row = $('#file-row').content.firstElementChild.cloneNode(true);
  $('.name', row).textContent = path;
  row.dataset.name = file.name;
  row.dataset.path = path;
  // Every control says which file it is for.
  $('.play', row).setAttribute('aria-label', `Play ${path}`);
  $('.hear', row).setAttribute('aria-label', `Hear ${path} as`);
  $('.layout', row).setAttribute('aria-label', `Read ${path} as`);
  $('.again-level', row).setAttribute('aria-label', `Quality to encode ${path} again at`);
  $('.again', row).setAttribute('aria-label', `Encode again ${path}`);
  $('.remove', row).setAttribute('aria-label', `Remove ${path}`);
  $('.remove', row).addEventListener('click', () => {
    // The focus goes on to the next row's Remove, or the one before's, or
    // the drop zone.
    const rows = [...document.querySelectorAll('li.file')];
    const at = rows.indexOf(row);
    const next = rows[at + 1] ?? rows[at - 1];
    removeRow(batch, row);
    (next ? $('.remove', next) : $('#drop-zone')).focus();
  });
  $('.cancel', row).setAttribute('aria-label', `Cancel ${path}`);
  $('#clear').hidden = false;
  $('.files', batch.section).append(row);
  return row;
}

// What a screen reader says as results come.
// Each a line of its own in the live region: a text replaced within the same
// task (a failure, then its batch's end) was read only as the last.
function announce(text) {
  const announcer = $('#announcer');
  const line = document.createElement('p');
  line.textContent = text;
  announcer.append(line);
  while (announcer.children.length > 3) announcer.firstElementChild.remove();
}

const batches = [];

// The files of one drop or one choice: their rows in the order given, and
// one archive of their ADP files, offered once every one has finished.
function newBatch(count, title) {
  const section = $('#batch').content.firstElementChild.cloneNode(true);
  $('.batch-title', section).textContent = title;
  $('#batches').append(section);
  const batch = { section, entries: new Array(count).fill(null), rows: new Array(count), pending: count };
  batches.push(batch);
  $('.download-batch', section).addEventListener('click', () => downloadBatch(batch));
  updateBatch(batch);
  return batch;
}

function updateBatch(batch) {
  const button = $('.download-batch', batch.section);
  button.hidden = batch.entries.length === 0; // ADP files only: nothing to archive
  const ready = batch.entries.filter(Boolean).length;
  button.disabled = batch.pending > 0 || ready === 0;
  button.textContent =
    batch.pending > 0 ? `${ready} of ${batch.entries.length} ready` : `Download all ${ready} as a ZIP file`;
  if (batch.pending === 0 && ready === 0) button.hidden = true; // nothing to download
}

// Entry `index` of the batch has finished: its ADP file, or null.
function settle(batch, index, entry) {
  batch.entries[index] = entry;
  --batch.pending;
  updateBatch(batch);
  if (batch.pending === 0) {
    // One announcement for the batch (and one for each failure, as it
    // comes): a file's own when it is the only one.
    const ready = batch.entries.filter(Boolean).length;
    const only = batch.rows.length === 1 ? batch.rows[0] : null;
    announce(
      only?.dataset.state === 'done'
        ? `${only.dataset.path}: encoded, SNR ${only.dataset.snr.split(' ').join(' dB and ')} dB.`
        : `${$('.batch-title', batch.section).textContent}: ${ready} of ${batch.entries.length} encoded.`,
    );
  }
}

function setStatus(row, state, text) {
  row.dataset.state = state;
  $('.status', row).textContent = text;
}

// Waveforms are drawn to the canvas's pixels from the row's columns: when
// the row comes into view, and again when the window's width changes, only
// the rows in view (a long list is not redrawn whole). A row out of view
// gives its pixels back (half a megabyte a row), to be drawn again.
const draws = new Map(); // row -> draw()
const inView = new Set();
const stale = new Set();
const watcher = new IntersectionObserver((changes) => {
  for (const { target, isIntersecting } of changes) {
    if (!isIntersecting) {
      inView.delete(target);
      if (draws.has(target)) {
        stale.add(target);
        const canvas = $('.waveform', target);
        canvas.width = 0;
        canvas.height = 0;
      }
      continue;
    }
    inView.add(target);
    if (stale.delete(target)) draws.get(target)?.();
  }
});
function drawWhenSeen(row, draw) {
  draws.set(row, draw);
  stale.add(row);
  watcher.observe(row);
  if (inView.has(row)) {
    stale.delete(row);
    draw();
  }
}
let redrawTimer = 0;
function redrawAll() {
  clearTimeout(redrawTimer);
  redrawTimer = setTimeout(() => {
    for (const row of draws.keys()) stale.add(row);
    for (const row of inView) if (stale.delete(row)) draws.get(row)?.();
  }, 150);
}
window.addEventListener('resize', redrawAll);
// The colours follow the system's theme.
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', redrawAll);

function forget(row) {
  draws.delete(row);
  stale.delete(row);
  inView.delete(row);
  watcher.unobserve(row);
}

// A row taken off the list, with all it holds (its link's bytes, its
// picture); its work, if still going, goes on but is not shown. An encoded
// row leaves its batch's archive too.
function removeRow(batch, row) {
  row.removed = true;
  row.cancel?.();
  row.stopPlaying?.();
  const link = $('.download', row);
  if (link.href) URL.revokeObjectURL(link.href);
  forget(row);
  row.remove();
  const at = batch.rows.indexOf(row);
  if (at >= 0 && batch.entries[at]) {
    batch.entries[at] = null;
    updateBatch(batch);
  }
  removeIfEmpty(batch);
  if (!$('#batches').querySelector('li.file')) $('#clear').hidden = true;
}

function removeIfEmpty(batch) {
  if (!batch.adding && $('.files', batch.section).children.length === 0) batch.section.remove();
}

function clearList() {
  const left = unsaved();
  if (
    left > 0 &&
    !confirm(`${left} file${left === 1 ? ' is' : 's are'} at work or not downloaded yet. Clear the list?`)
  ) {
    return;
  }
  for (const batch of batches.splice(0)) {
    batch.cleared = true;
    for (const row of batch.section.querySelectorAll('li.file')) removeRow(batch, row);
  }
  $('#batches').replaceChildren();
  $('#clear').hidden = true;
}

// The play button and, with more than one version, the switch between them.
// `load` gives the versions, made again for each playing (a finished row
// does not hold its samples): { now, later }, `now` a promise of those
// played at once ({ name: { samples, channels } }), `later` those joined in
// step once made ({ name: promise }), whose choice waits for them.
function playControls(row, names, load, seconds) {
  const button = $('.play', row);
  const hear = $('.hear', row);
  const canvas = $('.waveform', row);
  const playhead = $('.playhead', row);
  const selection = $('.selection', row);
  const name = `hear-${Math.random().toString(36).slice(2)}`;
  for (const radio of hear.querySelectorAll('input')) radio.name = name;
  const heard = () => (names.length > 1 ? $('input:checked', hear).value : names[0]);
  let playback = null;
  let loading = false;
  let loop = null; // { begin, end } in seconds, while a stretch is selected
  row.stopPlaying = () => playback?.stop();
  button.hidden = false;
  button.textContent = 'Play';
  hear.hidden = names.length < 2;
  const follow = () => {
    if (!playback) {
      playhead.hidden = true;
      delete row.dataset.position;
      return;
    }
    playhead.hidden = false;
    playhead.style.left = `${((100 * playback.position()) / seconds).toFixed(2)}%`;
    row.dataset.position = playback.position().toFixed(2);
    requestAnimationFrame(follow);
  };
  const start = async (from = 0) => {
    if (loading) return;
    playback?.stop();
    loading = true;
    button.textContent = 'Preparing…';
    let versions;
    const { now, later = {} } = load();
    const failed = (error) => setStatus(row, row.dataset.state, `cannot play it: ${error.message}`);
    for (const promise of Object.values(later)) promise.catch(() => {});
    try {
      versions = await now;
    } catch (error) {
      button.textContent = 'Play';
      failed(error);
      return;
    } finally {
      loading = false;
    }
    const playing = play(
      versions,
      heard(),
      () => {
        if (playback !== playing) return;
        playback = null;
        delete row.dataset.position;
        button.textContent = 'Play';
        button.setAttribute('aria-label', `Play ${row.dataset.path}`);
        row.dataset.playing = '';
      },
      { from, loop },
    );
    playback = playing;
    button.textContent = 'Stop';
    button.setAttribute('aria-label', `Stop ${row.dataset.path}`);
    row.dataset.playing = playback.heard;
    requestAnimationFrame(follow);
    for (const [version, promise] of Object.entries(later)) {
      const choice = $(`input[value="${version}"]`, hear);
      choice.disabled = true;
      promise.then(
        (made) => {
          choice.disabled = false;
          if (playback === playing) playing.add(version, made);
        },
        (error) => playback === playing && failed(error),
      );
    }
  };
  button.onclick = () => (playback ? playback.stop() : start());
  hear.onchange = () => {
    if (!playback) return;
    playback.switchTo(heard());
    row.dataset.playing = playback.heard;
  };
  // From the keyboard, the picture has a moment of its own: the arrow keys
  // move it (a second; with Shift, ten), Home and End, Enter or Space play
  // from it, [ and ] mark the stretch to loop, Escape clears it.
  let moment = 0;
  let marked = null;
  canvas.tabIndex = 0;
  canvas.setAttribute(
    'aria-description',
    'Arrow keys choose a moment, Enter plays from it; [ and ] mark a stretch to loop, Escape clears it.',
  );
  const showMoment = () => {
    playhead.hidden = false;
    playhead.style.left = `${((100 * moment) / seconds).toFixed(2)}%`;
    row.dataset.moment = moment.toFixed(2);
  };
  const showLoop = () => {
    selection.hidden = !loop;
    if (!loop) return;
    selection.style.left = `${(100 * loop.begin) / seconds}%`;
    selection.style.width = `${(100 * (loop.end - loop.begin)) / seconds}%`;
  };
  canvas.onkeydown = (event) => {
    const step = event.shiftKey ? 10 : 1;
    const moves = { ArrowLeft: moment - step, ArrowRight: moment + step, Home: 0, End: seconds };
    if (event.key in moves) {
      moment = Math.min(Math.max(moves[event.key], 0), seconds);
      showMoment();
    } else if (event.key === 'Enter' || event.key === ' ') {
      start(loop ? undefined : moment);
    } else if (event.key === '[' || event.key === ']') {
      marked =
        event.key === '[' ? { begin: moment, end: marked?.end ?? seconds } : { begin: marked?.begin ?? 0, end: moment };
      if (marked.end > marked.begin) {
        loop = { ...marked };
        row.dataset.loop = `${loop.begin.toFixed(2)}-${loop.end.toFixed(2)}`;
      }
      showLoop();
    } else if (event.key === 'Escape') {
      loop = marked = null;
      row.dataset.loop = '';
      showLoop();
    } else {
      return;
    }
    event.preventDefault();
  };
  // On the picture: a click plays from there, a drag loops the stretch
  // dragged over (a click clears it).
  const at = (event) => {
    const box = canvas.getBoundingClientRect();
    return Math.min(Math.max((event.clientX - box.left) / box.width, 0), 1) * seconds;
  };
  canvas.onpointerdown = (event) => {
    const from = at(event);
    const x = event.clientX;
    canvas.setPointerCapture(event.pointerId);
    canvas.onpointermove = (move) => {
      if (Math.abs(move.clientX - x) < 5) return;
      const [begin, end] = [from, at(move)].sort((a, b) => a - b);
      selection.hidden = false;
      selection.style.left = `${(100 * begin) / seconds}%`;
      selection.style.width = `${(100 * (end - begin)) / seconds}%`;
      loop = { begin, end };
    };
    canvas.onpointerup = (up) => {
      canvas.onpointermove = canvas.onpointerup = null;
      if (Math.abs(up.clientX - x) < 5) {
        loop = null;
        selection.hidden = true;
        row.dataset.loop = '';
        start(from);
      } else {
        row.dataset.loop = `${loop.begin.toFixed(2)}-${loop.end.toFixed(2)}`;
        start();
      }
    };
  };
}

// A sound file read and encoded in a worker as adptool does it; one whose
// format libsndfile does not know, decoded by the browser if it can.
// `settings`: { level, channel, gainDb, stereo }, as adptool's flags.
// Resolves with the ADP file (a Blob) and its CRC-32.
async function encodeFile(file, row, settings, dropped) {
  if (file.size === 0) throw new InputError('empty file');
  const { level } = settings;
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
      jobWeight(likelySeconds(file)),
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
// how long the part done took.
function progressShown(row, level) {
  let started = 0;
  return (fraction) => {
    const now = performance.now();
    if (!started) started = now;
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

// Where the samples came from, as adptool names it.
function sourceText(result) {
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
    () => {
      const version = (task, input) =>
        pool.submit((run) => run(task, input)).then((samples) => ({ samples, channels }));
      return {
        now: version('playableAdp', { adp, stereo: settings.stereo }).then((decoded) => ({ decoded })),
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

async function openAdpFile(file, row) {
  const layout = $('.layout', row);
  const show = async (choice) => {
    setStatus(row, 'working', 'decoding…');
    // Read again for each layout chosen, and handed over: the row holds none
    // of its bytes.
    const bytes = await readBytes(file);
    const result = await pool.submit(
      (run) => run('openAdp', { file: new Uint8Array(bytes), layout: choice }, [bytes]),
      {},
      jobWeight(likelySeconds(file)),
    );
    const { guess } = result;
    const channels = result.stereo ? 2 : 1;
    layout.value = result.stereo ? 'stereo' : 'mono';
    layout.hidden = false;
    row.dataset.layoutGuess = guess.layout;
    const agree = result.lengthField === result.dataBytes ? 'they agree' : 'they disagree';
    const played = guess.layout === 'undecided' && choice === 'auto' ? ', so played as mono' : '';
    $('.figures', row).textContent =
      `length field ${number(result.lengthField)}, ${number(result.dataBytes)} data bytes (${agree}); ` +
      `${duration(result.frames)} as ${layout.value}; ${guess.text}${played}`;
    downloadLink(row, result.wav, withExtension(file.name, '.wav'));
    const canvas = $('.waveform', row);
    canvas.hidden = false;
    drawWhenSeen(row, () => drawChannels(canvas, result.pictures, result.frames / SAMPLE_RATE));
    canvas.setAttribute('aria-label', `Waveform of ${row.dataset.path} decoded as ${layout.value}`);
    // The WAV file's samples, where they lie in it.
    const { wav, wavHeaderSize } = result;
    playControls(
      row,
      ['decoded'],
      () => ({
        now: wav
          .arrayBuffer()
          .then((bytes) => ({ decoded: { samples: new Int16Array(bytes, wavHeaderSize), channels } })),
      }),
      result.frames / SAMPLE_RATE,
    );
    setStatus(row, 'done', `decoded as ${layout.value}`);
  };
  layout.onchange = () => show(layout.value).catch((error) => setStatus(row, 'failed', error.message));
  await show('auto');
}

// Files given at once: each is { file, path, walked }, `walked` when it was
// found in a folder, where only sound files are taken, as adptool's walk
// takes them.
const ROWS_SLICE_MILLISECONDS = 8;

function nextTask() {
  return new Promise((resolve) => setTimeout(resolve));
}

async function addFiles(given) {
  const settings = chosenSettings();
  if (!settings) {
    announce(`${GAIN_PROBLEM}: nothing was encoded.`);
    $('#gain').focus();
    return;
  }
  const extensions = await soundExtensions.catch(() => null);
  if (!extensions) {
    announce($('#core-problem h2').textContent);
    return;
  }
  const extension = ({ file }) => file.name.slice(file.name.lastIndexOf('.') + 1).toLowerCase();
  const isSound = (item) => extensions.has(extension(item)) || BROWSER_DECODED.includes(extension(item));
  const taken = given.filter((item) => !item.walked || isSound(item));
  const skipped = given.length - taken.length;
  if (taken.length === 0 && skipped === 0) return;
  const sounds = taken.filter(({ file }) => !/\.adp$/i.test(file.name));
  const folders = new Set(given.filter((item) => item.walked).map(({ path }) => path.split('/')[0]));
  const what = folders.size > 0 ? `${[...folders].join(', ')}: ` : '';
  const found = taken.length === 0 ? 'no sound files' : `${taken.length} file${taken.length === 1 ? '' : 's'}`;
  const batch = newBatch(
    sounds.length,
    `${what}${found}` + (skipped > 0 ? `, ${skipped} skipped (not sound files)` : ''),
  );
  // A folder with nothing to take keeps its heading, which says so.
  if (taken.length === 0) {
    $('#clear').hidden = false;
    announce($('.batch-title', batch.section).textContent);
    return;
  }
  // Each output name once, as adptool refuses a second input for a name
  // already written: the game loads one file by that name.
  const outputs = new Map(); // output name -> the path it is made from
  batch.adding = true;
  let index = 0;
  let sliceStart = performance.now();
  for (const item of taken) {
    // A folder of hundreds of files is added a few rows a task, so that the
    // page keeps drawing and answering meanwhile.
    if (performance.now() - sliceStart > ROWS_SLICE_MILLISECONDS) {
      await nextTask();
      if (batch.cleared) return;
      sliceStart = performance.now();
    }
    const row = newRow(batch, item);
    if (/\.adp$/i.test(item.file.name)) {
      row.dataset.decoding = 'true';
      openAdpFile(item.file, row).catch((error) => setStatus(row, 'failed', error.message));
      continue;
    }
    const at = index++;
    batch.rows[at] = row;
    const name = withExtension(item.path, '.adp');
    if (outputs.has(name)) {
      const reason = `its output ${name} is already written from ${outputs.get(name)}`;
      setStatus(row, 'failed', reason);
      announce(`${item.path}: failed, ${reason}.`);
      settle(batch, at, null);
      continue;
    }
    outputs.set(name, item.path);
    const encode = (chosen) =>
      encodeFile(item.file, row, chosen, performance.now()).then(
        ({ adp, crc }) => {
          settle(batch, at, row.removed ? null : { name, data: adp, crc });
          offerAgain(row, chosen.level, (level) => {
            ++batch.pending;
            batch.entries[at] = null;
            updateBatch(batch);
            encode({ ...chosen, level });
          });
        },
        (error) => {
          const cancelled = error instanceof CancelledError;
          setStatus(row, cancelled ? 'cancelled' : 'failed', error.message);
          announce(`${item.path}: ${cancelled ? '' : 'failed, '}${error.message}.`);
          settle(batch, at, null);
        },
      );
    encode(settings);
  }
  batch.adding = false;
  removeIfEmpty(batch);
}

// The gain field's dB as adptool's --gain takes them (-60 to 60), with a
// decimal point or comma; an empty field is no gain; null when it is none
// of these.
const GAIN_PROBLEM = 'Gain takes a number of dB from -60 to 60';

function gainOf(text) {
  const written = text.trim().replace(',', '.');
  if (written === '') return 0;
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(written)) return null;
  const gain = Number(written);
  return gain >= -60 && gain <= 60 ? gain : null;
}

function checkGain() {
  const field = $('#gain');
  const gain = gainOf(field.value);
  field.setAttribute('aria-invalid', String(gain === null));
  $('#gain-problem').textContent = gain === null ? `${GAIN_PROBLEM}: nothing is encoded until it does.` : '';
  $('#gain-problem').hidden = gain !== null;
  return gain;
}

// The settings the controls give, as adptool's flags: --fast or --best,
// --channel, --gain, --stereo; null while the gain is none that adptool
// takes.
function chosenSettings() {
  const gainDb = checkGain();
  if (gainDb === null) return null;
  return {
    level: $('#level').value,
    channel: Number($('#channel').value),
    gainDb,
    stereo: $('#output').value === 'stereo',
  };
}

// A finished row encoded again at another quality, in place.
function offerAgain(row, level, again) {
  const choice = $('.again-level', row);
  const button = $('.again', row);
  choice.hidden = button.hidden = false;
  choice.value = level === 'fast' ? 'best' : level === 'best' ? 'fast' : 'best';
  button.onclick = () => {
    choice.hidden = button.hidden = true;
    again(choice.value);
  };
}

function downloadBatch(batch) {
  batch.section.dataset.downloaded = 'true';
  const link = document.createElement('a');
  link.href = URL.createObjectURL(zipFile(batch.entries.filter(Boolean), new Date()));
  link.download = 'adp-files.zip';
  link.click();
  // The archive is the browser's to save once the click is handled.
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

async function droppedFiles(transfer) {
  const entries = [...transfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) return [...transfer.files].map((file) => ({ file, path: file.name, walked: false }));
  return walkEntries(entries);
}

// Settings kept from one visit to the next.
function remember(select, key) {
  const stored = localStorage.getItem(key);
  if (stored && [...select.options].some((option) => option.value === stored)) select.value = stored;
  select.addEventListener('change', () => localStorage.setItem(key, select.value));
}

function setUp() {
  const zone = $('#drop-zone');
  const input = $('#file-input');
  const folderInput = $('#folder-input');
  // A file dropped anywhere else must not make the browser open it instead.
  for (const type of ['dragover', 'drop']) window.addEventListener(type, (event) => event.preventDefault());
  zone.addEventListener('dragover', () => zone.classList.add('over'));
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (event) => {
    zone.classList.remove('over');
    droppedFiles(event.dataTransfer).then(addFiles);
  });
  zone.addEventListener('click', () => input.click());
  $('#choose-folder').addEventListener('click', () => folderInput.click());
  input.addEventListener('change', () => {
    addFiles([...input.files].map((file) => ({ file, path: file.name, walked: false })));
    input.value = '';
  });
  folderInput.addEventListener('change', () => {
    addFiles(chosenFolder([...folderInput.files]));
    folderInput.value = '';
  });
  $('#clear').addEventListener('click', clearList);
  $('#gain').addEventListener('input', checkGain);
  // Leaving the page loses what it has not saved: the browser asks first.
  window.addEventListener('beforeunload', (event) => {
    if (unsaved() > 0) event.preventDefault();
  });
  remember($('#level'), 'adp-level');
  remember($('#output'), 'adp-output');
  document.body.dataset.core = coreVariant(coreChoice);
  $('#engine').textContent =
    `Encoded on ${pool.size} worker${pool.size === 1 ? '' : 's'} of this browser` +
    (coreVariant(coreChoice) === 'simd' ? '. ' : ' (the build for browsers without vector instructions). ') +
    (globalThis.ADP_SINGLE_FILE ? 'The page in one file: it needs nothing beside it.' : 'Works offline once loaded.');
  document.body.dataset.ready = 'true';
  if ('serviceWorker' in navigator && !globalThis.ADP_SINGLE_FILE) {
    navigator.serviceWorker.register('offline.js').catch(() => {});
  }
}

setUp();
