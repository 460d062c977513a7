/*
 * Averages clamped SNRs of frames that do not overlap, over the length both spans share.
 */
#include "segmental_snr.hpp"

#include <algorithm>
#include <cmath>

double segmental_snr(std::span<const std::int16_t> signal, std::span<const std::int16_t> decoded) {
  constexpr std::size_t frame = 512;
  double total = 0;
  std::size_t frames = 0;
  // A remainder under 512 samples is dropped: 513 samples make one frame, 512 none.
  for (std::size_t start = 1; start + frame <= std::min(signal.size(), decoded.size()); start += frame) {
    double energy = 0, noise = 0;
    for (std::size_t k = start; k < start + frame; ++k) {
      energy += double(signal[k]) * signal[k];
      const double e = double(signal[k]) - decoded[k];
      noise += e * e;
    }
    // Noise is tested first, so silence decoded exactly scores 35.
    const double db = noise == 0 ? 35 : energy == 0 ? -10 : 10 * std::log10(energy / noise);
    total += std::clamp(db, -10.0, 35.0);
    ++frames;
  }
  return frames == 0 ? 0 : total / static_cast<double>(frames);
}
