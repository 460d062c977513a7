// The list: batches of rows, each row's state and downloads, what a
// screen reader is told, and what would be lost with the page.
import { $ } from './dom.js';
import { zipFile } from './zip_file.js';
import { forget } from './row_drawing.js';

// The row's link to `blob`, whose address is made only once the link is
// pointed at, focused or clicked: made for every row as it finished, the
// addresses took a sixth of the page's time on a batch of 500 short files.
export function downloadLink(row, blob, name) {
  const link = $('.download', row);
  forgetLink(link); // the bytes of an earlier encoding
  link.href = '#';
  link.blob = blob;
  link.download = name;
  link.textContent = `Download ${name}`;
  link.hidden = false;
  delete row.dataset.downloaded;
  const address = () => {
    if (link.blob) link.href = URL.createObjectURL(link.blob);
    link.blob = null;
  };
  for (const type of ['pointerenter', 'focus', 'contextmenu']) link.addEventListener(type, address, { once: true });
  link.onclick = () => {
    address();
    row.dataset.downloaded = 'true';
  };
}

function forgetLink(link) {
  if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
  link.blob = null;
}

// Encoded rows whose results would be lost with the page: at work, or done
// and downloaded neither alone nor in their batch's archive. (An ADP file's
// WAV is made again by dropping it again.)
export function unsaved() {
  return [...document.querySelectorAll('li.file:not([data-decoding])')].filter(
    (row) =>
      row.dataset.state === 'working' ||
      (row.dataset.state === 'done' && !row.dataset.downloaded && !row.closest('.batch')?.dataset.downloaded),
  ).length;
}

export function newRow(batch, { file, path }) {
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

// What a screen reader says as results come, each a line of its own in the
// live region: a text replaced within the same task (a failure, then its
// batch's end) was read only as the last.
export function announce(text) {
  const announcer = $('#announcer');
  const line = document.createElement('p');
  line.textContent = text;
  announcer.append(line);
  while (announcer.children.length > 3) announcer.firstElementChild.remove();
}

const batches = [];

// The files of one drop or one choice: their rows in the order given, and
// one archive of their ADP files, offered once every one has finished.
export function newBatch(count, title) {
  const section = $('#batch').content.firstElementChild.cloneNode(true);
  $('.batch-title', section).textContent = title;
  $('#batches').append(section);
  const batch = { section, entries: new Array(count).fill(null), rows: new Array(count), pending: count };
  batches.push(batch);
  $('.download-batch', section).addEventListener('click', () => downloadBatch(batch));
  updateBatch(batch);
  return batch;
}

export function updateBatch(batch) {
  const button = $('.download-batch', batch.section);
  button.hidden = batch.entries.length === 0; // ADP files only: nothing to archive
  const ready = batch.entries.filter(Boolean).length;
  button.disabled = batch.pending > 0 || ready === 0;
  button.textContent =
    batch.pending > 0 ? `${ready} of ${batch.entries.length} ready` : `Download all ${ready} as a ZIP file`;
  if (batch.pending === 0 && ready === 0) button.hidden = true; // nothing to download
}

// Entry `index` of the batch has finished: its ADP file, or null.
export function settle(batch, index, entry) {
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

export function setStatus(row, state, text) {
  row.dataset.state = state;
  $('.status', row).textContent = text;
}

// A row taken off the list, with all it holds (its link's bytes, its
// picture); its work, if still going, goes on but is not shown. An encoded
// row leaves its batch's archive too.
function removeRow(batch, row) {
  row.removed = true;
  row.cancel?.();
  row.stopPlaying?.();
  forgetLink($('.download', row));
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

export function removeIfEmpty(batch) {
  if (!batch.adding && $('.files', batch.section).children.length === 0) batch.section.remove();
}

export function clearList() {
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

// A finished row encoded again at another quality, in place.
export function offerAgain(row, level, again) {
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
