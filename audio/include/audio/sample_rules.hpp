// The two rules by which any sound becomes the encoder's 16-bit mono input,
// here once for adptool's reading and its downmix (the browser page's
// sixteen_bits.js follows the same rules, and the same table of cases tests
// both).
#pragma once

#include <cmath>
#include <cstdint>

namespace audio {

// The mix: the mean of a frame's channels, summed in order and divided in
// single precision, full scale at +-1.
inline float mean_of_channels(const float* frame, int channels) {
  float sum = 0;
  for (int c = 0; c < channels; ++c) sum += frame[c];
  return sum / static_cast<float>(channels);
}

struct SixteenBits {
  std::int16_t value;
  bool clipped;  // the sample lay beyond the 16-bit range
};

// A sample at full scale +-1 as 16 bits: times 32768, halves rounded to even
// (the default rounding of floating point), and clipped to -32768..32767.
// rint rounds as nearbyint does; MinGW's nearbyint is x87 code some 90
// times slower, and was most of a long --fast encode on Windows.
// No number (a resampler's sum of samples near the float range overflows
// into one) is silence, as the page's typed arrays store it.
inline SixteenBits to_sixteen_bits(float sample) {
  if (std::isnan(sample)) return {0, false};
  const double value = std::rint(static_cast<double>(sample) * 32768.0);
  if (value > 32767.0) return {32767, true};
  if (value < -32768.0) return {-32768, true};
  return {static_cast<std::int16_t>(value), false};
}

}  // namespace audio
