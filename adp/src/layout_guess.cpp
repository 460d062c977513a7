#include "adp/layout_guess.hpp"

#include <cmath>

namespace adp {

namespace {

// The RMS level, kept away from zero so that silence compares as equal.
double level(std::span<const std::int16_t> samples) {
  double energy = 0;
  for (const std::int16_t s : samples) energy += static_cast<double>(s) * s;
  return std::sqrt(energy / (static_cast<double>(samples.size()) + 1)) + 1;
}

}  // namespace

LayoutGuess guess_layout(std::span<const std::int16_t> as_mono, std::span<const std::int16_t> as_stereo) {
  const double ratio = level(as_mono) / level(as_stereo);
  LayoutGuess guess;
  guess.stereo = ratio > 1;
  guess.louder_by = guess.stereo ? ratio : 1 / ratio;
  return guess;
}

}  // namespace adp
