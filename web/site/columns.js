// A sound reduced to what its picture needs, made in the worker: for each of
// a fixed number of stretches, the lowest and highest sample of the original
// and of the decoded ADP, and the largest error between them. A row keeps
// this instead of the samples, and is drawn from it at any width.

export const COLUMNS = 2048;

// Channel `channel` of interleaved samples, `channels` to a frame.
export function pictureOf(original, decoded, channels = 1, channel = 0) {
  const frames = Math.floor(Math.min(original.length, decoded?.length ?? Infinity) / channels);
  const columns = Math.min(COLUMNS, Math.max(frames, 1));
  const picture = {
    frames,
    original: { low: new Int16Array(columns), high: new Int16Array(columns) },
    decoded: decoded ? { low: new Int16Array(columns), high: new Int16Array(columns) } : null,
    error: decoded ? new Int32Array(columns) : null,
  };
  for (let x = 0; x < columns; ++x) {
    const begin = Math.floor((x * frames) / columns);
    const end = Math.max(begin + 1, Math.floor(((x + 1) * frames) / columns));
    let low = 0;
    let high = 0;
    let decodedLow = 0;
    let decodedHigh = 0;
    let error = 0;
    for (let f = begin; f < end && f < frames; ++f) {
      const at = f * channels + channel;
      const value = original[at];
      if (value < low) low = value;
      if (value > high) high = value;
      if (!decoded) continue;
      const played = decoded[at];
      if (played < decodedLow) decodedLow = played;
      if (played > decodedHigh) decodedHigh = played;
      const difference = Math.abs(value - played);
      if (difference > error) error = difference;
    }
    picture.original.low[x] = low;
    picture.original.high[x] = high;
    if (decoded) {
      picture.decoded.low[x] = decodedLow;
      picture.decoded.high[x] = decodedHigh;
      picture.error[x] = error;
    }
  }
  return picture;
}

// The buffers a picture holds, to hand it from the worker without a copy.
export function pictureBuffers(picture) {
  const lanes = [picture.original, picture.decoded].filter(Boolean);
  return [
    ...lanes.flatMap(({ low, high }) => [low.buffer, high.buffer]),
    ...(picture.error ? [picture.error.buffer] : []),
  ];
}
