// A file's sound drawn as the lowest and highest sample of each column: the
// original and the decoded ADP over each other, and beneath them the error,
// scaled to its own peak so that quiet errors still show where they are.

export const COLOURS = { original: '#9aa5b1', decoded: '#1f6feb', error: '#d1242f', axis: '#d0d7de' };

// Lowest and highest of `samples` (every `stride`-th from `offset`) in each
// of `columns` columns.
function envelope(samples, columns, stride = 1, offset = 0) {
  const count = Math.floor((samples.length - offset + stride - 1) / stride);
  const low = new Int32Array(columns);
  const high = new Int32Array(columns);
  for (let x = 0; x < columns; ++x) {
    const begin = Math.floor((x * count) / columns);
    const end = Math.max(begin + 1, Math.floor(((x + 1) * count) / columns));
    let lo = 0;
    let hi = 0;
    for (let i = begin; i < end && i < count; ++i) {
      const value = samples[offset + i * stride];
      if (value < lo) lo = value;
      if (value > hi) hi = value;
    }
    low[x] = lo;
    high[x] = hi;
  }
  return { low, high };
}

function drawLane(context, { low, high }, top, height, scale, colour) {
  const middle = top + height / 2;
  context.fillStyle = COLOURS.axis;
  context.fillRect(0, middle, low.length, 1);
  context.fillStyle = colour;
  for (let x = 0; x < low.length; ++x) {
    const y1 = middle - (high[x] / scale) * (height / 2);
    const y2 = middle - (low[x] / scale) * (height / 2);
    context.fillRect(x, y1, 1, Math.max(1, y2 - y1));
  }
}

function setUp(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  context.clearRect(0, 0, width, height);
  return { context, width, height };
}

// An encoded file: original and decoded above, their difference below.
export function drawComparison(canvas, original, decoded) {
  const { context, width, height } = setUp(canvas);
  const count = Math.min(original.length, decoded.length);
  const error = new Int32Array(count);
  let peak = 1;
  for (let i = 0; i < count; ++i) {
    error[i] = original[i] - decoded[i];
    peak = Math.max(peak, Math.abs(error[i]));
  }
  const soundHeight = Math.round(height * 0.65);
  drawLane(context, envelope(original, width), 0, soundHeight, 32768, COLOURS.original);
  context.globalAlpha = 0.75;
  drawLane(context, envelope(decoded, width), 0, soundHeight, 32768, COLOURS.decoded);
  context.globalAlpha = 1;
  drawLane(context, envelope(error, width), soundHeight, height - soundHeight, peak, COLOURS.error);
  return peak;
}

// A decoded ADP file: one lane a channel.
export function drawChannels(canvas, samples, channels) {
  const { context, width, height } = setUp(canvas);
  for (let c = 0; c < channels; ++c) {
    const lane = envelope(samples, width, channels, c);
    drawLane(context, lane, (c * height) / channels, height / channels, 32768, COLOURS.decoded);
  }
}
