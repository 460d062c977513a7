#include "adp/layout_guess.hpp"

#include <cmath>

namespace adp {

namespace {

void add_energy(std::span<const std::int16_t> samples, double& energy, std::uint64_t& count) {
  for (const std::int16_t s : samples) energy += static_cast<double>(s) * s;
  count += samples.size();
}

// The RMS level, kept away from zero so that silence compares as equal.
double level(double energy, std::uint64_t count) { return std::sqrt(energy / (static_cast<double>(count) + 1)) + 1; }

}  // namespace

void LayoutEvidence::add_mono(std::span<const std::int16_t> samples) {
  add_energy(samples, mono_energy_, mono_samples_);
}

void LayoutEvidence::add_stereo(std::span<const std::int16_t> samples) {
  add_energy(samples, stereo_energy_, stereo_samples_);
}

LayoutGuess LayoutEvidence::guess() const {
  const double ratio = level(mono_energy_, mono_samples_) / level(stereo_energy_, stereo_samples_);
  LayoutGuess guess;
  guess.stereo = ratio > 1;
  guess.louder_by = guess.stereo ? ratio : 1 / ratio;
  return guess;
}

LayoutGuess guess_layout(std::span<const std::int16_t> as_mono, std::span<const std::int16_t> as_stereo) {
  LayoutEvidence evidence;
  evidence.add_mono(as_mono);
  evidence.add_stereo(as_stereo);
  return evidence.guess();
}

}  // namespace adp
