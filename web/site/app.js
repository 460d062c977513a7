// The page: files given by a drop or a choice become batches of rows, each
// encoded or decoded on the worker pool; the controls set up.
import { $ } from './dom.js';
import { coreVariant, SAMPLE_RATE } from './core_build.js';
import { BROWSER_DECODED, likelySeconds, readBytes } from './audio_input.js';
import { drawChannels } from './waveform.js';
import { CancelledError, jobWeight } from './worker_pool.js';
import { chosenFolder, walkEntries } from './folder_walk.js';
import { OutputNames } from './output_names.js';
import { duration, number, withExtension } from './page_texts.js';
import { GAIN_PROBLEM, checkGain, chosenSettings, remember } from './settings.js';
import { drawWhenSeen } from './row_drawing.js';
import {
  announce,
  clearList,
  downloadLink,
  newBatch,
  newRow,
  offerAgain,
  removeIfEmpty,
  setStatus,
  settle,
  unsaved,
  updateBatch,
} from './rows.js';
import { playControls } from './play_controls.js';
import { coreChoice, pool } from './page_pool.js';
import { encodeFile } from './encoding.js';

// The extensions a walked folder's files are encoded by, from the worker's
// reading (the same list as adptool's walk). It is also the first task,
// which loads the core: where that fails, the page says so at once (a drop
// would otherwise do nothing).
const soundExtensions = pool.submit((run) => run('soundExtensions', {})).then((list) => new Set(list));
soundExtensions.catch(showCoreProblem);

function showCoreProblem(error) {
  const notice = $('#core-problem');
  $('.reason', notice).textContent = `What failed: ${error.message}.`;
  notice.hidden = false;
}

// A dropped ADP file, decoded in a worker by the layout guess (or the one
// chosen on its row), shown, played and offered as adp2wav's WAV.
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
  const outputs = new OutputNames();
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
    const { name, refused } = outputs.claim(item.path);
    if (refused) {
      setStatus(row, 'failed', refused);
      announce(`${item.path}: failed, ${refused}.`);
      settle(batch, at, null);
      continue;
    }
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

async function droppedFiles(transfer) {
  const entries = [...transfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) return [...transfer.files].map((file) => ({ file, path: file.name, walked: false }));
  return walkEntries(entries);
}

function setUp() {
  const zone = $('#drop-zone');
  const input = $('#file-input');
  const folderInput = $('#folder-input');
  // A file dropped anywhere else must not make the browser open it instead.
  for (const type of ['dragover', 'drop']) window.addEventListener(type, (event) => event.preventDefault());
  // Files on their way (dragged over the page, or a file dialog opening):
  // the workers start meanwhile, not after the files arrive.
  window.addEventListener('dragenter', () => pool.warmUp());
  for (const control of [zone, $('#choose-folder')]) control.addEventListener('click', () => pool.warmUp());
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
