#include "adp/comparison.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "adp/pcm.hpp"

namespace adp {

template <class Original>
void Comparison::accumulate(Original original, std::span<const std::int16_t> decoded) {
  // Summed on from the totals so far, sample by sample: the same sums
  // whatever the parts.
  double signal = signal_, noise = noise_;
  int peak = peak_error_;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const int x = original(i);
    const int error = x - decoded[i];
    signal += static_cast<double>(x) * x;
    noise += static_cast<double>(error) * error;
    peak = std::max(peak, std::abs(error));
  }
  signal_ = signal;
  noise_ = noise;
  peak_error_ = peak;
  samples_ += decoded.size();
}

void Comparison::add(std::span<const std::int16_t> original, std::span<const std::int16_t> decoded) {
  accumulate([&](std::size_t i) { return static_cast<int>(original[i]); }, decoded);
}

void Comparison::add_little_endian(const std::uint8_t* original, std::span<const std::int16_t> decoded) {
  accumulate([&](std::size_t i) { return static_cast<int>(sample_at(original, i)); }, decoded);
}

double Comparison::snr_db() const {
  if (noise_ == 0) return std::numeric_limits<double>::infinity();
  if (signal_ == 0) return -std::numeric_limits<double>::infinity();
  return 10 * std::log10(signal_ / noise_);
}

std::string Comparison::snr_text() const {
  if (noise_ == 0) return "inf";
  if (signal_ == 0) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", snr_db());
  return text;
}

}  // namespace adp
