// When each row's picture is drawn: as it comes into view, again for a new
// width or theme, and its pixels given back out of view.
import { $ } from './dom.js';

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
export function drawWhenSeen(row, draw) {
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

export function forget(row) {
  draws.delete(row);
  stale.delete(row);
  inView.delete(row);
  watcher.unobserve(row);
}
