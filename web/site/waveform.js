// A row's picture, drawn from its columns (columns.js) at the canvas's
// width: the original and the decoded ADP in lanes of their own on the
// same scale, the error beneath them in dB below full scale (one scale for
// every file, so that a quiet error looks quiet), and a time axis.

export const ERROR_FLOOR_DB = -90;
const AXIS_HEIGHT = 16;

function colour(canvas, name) {
  return getComputedStyle(canvas).getPropertyValue(`--wave-${name}`).trim();
}

function setUp(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  context.clearRect(0, 0, width, height);
  return { context, width, height, ratio };
}

// Columns x of `width` from `count` stored ones: the stored ones it covers.
function span(x, width, count) {
  const begin = Math.floor((x * count) / width);
  return [begin, Math.max(begin + 1, Math.floor(((x + 1) * count) / width))];
}

function drawLane(context, { low, high }, width, top, height, fill, axis) {
  const middle = top + height / 2;
  context.fillStyle = axis;
  context.fillRect(0, Math.round(middle), width, 1);
  context.fillStyle = fill;
  for (let x = 0; x < width; ++x) {
    const [begin, end] = span(x, width, low.length);
    let lo = 0;
    let hi = 0;
    for (let i = begin; i < end && i < low.length; ++i) {
      if (low[i] < lo) lo = low[i];
      if (high[i] > hi) hi = high[i];
    }
    const y1 = middle - (hi / 32768) * (height / 2);
    const y2 = middle - (lo / 32768) * (height / 2);
    context.fillRect(x, y1, 1, Math.max(1, y2 - y1));
  }
}

function drawErrorLane(context, error, width, top, height, fill) {
  context.fillStyle = fill;
  for (let x = 0; x < width; ++x) {
    const [begin, end] = span(x, width, error.length);
    let peak = 0;
    for (let i = begin; i < end && i < error.length; ++i) peak = Math.max(peak, error[i]);
    if (peak === 0) continue;
    const db = Math.max(ERROR_FLOOR_DB, 20 * Math.log10(peak / 32768));
    const bar = (height * (db - ERROR_FLOOR_DB)) / -ERROR_FLOOR_DB;
    context.fillRect(x, top + height - bar, 1, Math.max(1, bar));
  }
}

// Seconds at sensible steps along the bottom.
function drawTimeAxis(context, seconds, width, top, ratio, ink) {
  const steps = [0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600];
  const step = steps.find((s) => (s / Math.max(seconds, 1e-9)) * width >= 90 * ratio) ?? 3600;
  context.fillStyle = ink;
  context.font = `${11 * ratio}px system-ui, sans-serif`;
  context.textBaseline = 'top';
  for (let t = 0; t <= seconds + 1e-9; t += step) {
    const x = Math.round((t / seconds) * (width - 1));
    context.fillRect(x, top, 1, 4 * ratio);
    const minutes = Math.floor(t / 60);
    const label = minutes > 0 ? `${minutes}:${String(Math.round(t % 60)).padStart(2, '0')}` : `${+t.toFixed(2)} s`;
    context.fillText(label, Math.min(x + 2 * ratio, width - 40 * ratio), top + 3 * ratio);
  }
}

// An encoded file: original, decoded, error, time.
export function drawComparison(canvas, picture, seconds) {
  const { context, width, height, ratio } = setUp(canvas);
  const axis = AXIS_HEIGHT * ratio;
  const lane = (height - axis) * 0.36;
  const errorLane = height - axis - 2 * lane;
  const line = colour(canvas, 'axis');
  drawLane(context, picture.original, width, 0, lane, colour(canvas, 'original'), line);
  drawLane(context, picture.decoded, width, lane, lane, colour(canvas, 'decoded'), line);
  drawErrorLane(context, picture.error, width, 2 * lane, errorLane, colour(canvas, 'error'));
  drawTimeAxis(context, seconds, width, height - axis, ratio, colour(canvas, 'ink'));
}

// A decoded ADP file: one lane a channel, and time.
export function drawChannels(canvas, pictures, seconds) {
  const { context, width, height, ratio } = setUp(canvas);
  const axis = AXIS_HEIGHT * ratio;
  const lane = (height - axis) / pictures.length;
  pictures.forEach((picture, c) =>
    drawLane(context, picture.original, width, c * lane, lane, colour(canvas, 'decoded'), colour(canvas, 'axis')),
  );
  drawTimeAxis(context, seconds, width, height - axis, ratio, colour(canvas, 'ink'));
}
