// The encoder's input as adptool makes it: the mean of the channels in single
// precision, full scale at +-1, rounded to 16 bits (halves to even), and
// whatever lies beyond the 16-bit range clipped and counted.

function roundHalfToEven(value) {
  const rounded = Math.round(value); // halves go up
  return rounded - value === 0.5 && rounded % 2 !== 0 ? rounded - 1 : rounded;
}

export function toSixteenBitMono(channels) {
  const length = channels.length === 0 ? 0 : channels[0].length;
  const samples = new Int16Array(length);
  const count = Math.fround(channels.length);
  let clipped = 0;
  for (let i = 0; i < length; ++i) {
    let sum = 0;
    for (const channel of channels) sum = Math.fround(sum + channel[i]);
    const value = roundHalfToEven(Math.fround(sum / count) * 32768);
    if (value > 32767 || value < -32768) ++clipped;
    samples[i] = value > 32767 ? 32767 : value < -32768 ? -32768 : value;
  }
  return { samples, clipped };
}
