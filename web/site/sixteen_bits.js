// The encoder's input as adptool makes it: the mean of the channels in single
// precision, full scale at +-1, rounded to 16 bits (halves to even), and
// whatever lies beyond the 16-bit range clipped and counted.

// A sample at full scale +-1 as 16 bits: times 32768, halves rounded to even,
// clipped to -32768..32767; no number is silence.
export function toSixteenBits(sample) {
  if (Number.isNaN(sample)) return { value: 0, clipped: false };
  const scaled = sample * 32768;
  const up = Math.round(scaled); // halves go up
  const value = up - scaled === 0.5 && up % 2 !== 0 ? up - 1 : up;
  if (value > 32767) return { value: 32767, clipped: true };
  if (value < -32768) return { value: -32768, clipped: true };
  return { value: value + 0, clipped: false }; // + 0: no negative zero
}

export function toSixteenBitMono(channels) {
  const length = channels.length === 0 ? 0 : channels[0].length;
  const samples = new Int16Array(length);
  const count = Math.fround(channels.length);
  let clipped = 0;
  for (let i = 0; i < length; ++i) {
    let sum = 0;
    for (const channel of channels) sum = Math.fround(sum + channel[i]);
    const rounded = toSixteenBits(Math.fround(sum / count));
    if (rounded.clipped) ++clipped;
    samples[i] = rounded.value;
  }
  return { samples, clipped };
}
