#include "noise_shaping.hpp"

#include <algorithm>
#include <cmath>

namespace adp {

namespace {

// W's weights for one stretch: the autocorrelation of its samples under a
// Welch window (a parabola: no library function), the whitening filter A by
// Levinson's recursion, and its coefficients widened by each gamma^k; the
// numerator times the tilt. Silence, or a stretch too short
// to say anything, is not weighted.
ShapingWeights stretch_weights(std::span<const std::int16_t> stretch) {  // at most shaping_stretch samples
  ShapingWeights weights{};
  const std::size_t n = stretch.size();
  if (n <= 2 * shaping_order) return weights;

  std::array<double, shaping_stretch> windowed;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = (2.0 * double(i) - double(n - 1)) / double(n + 1);
    windowed[i] = stretch[i] * (1.0 - x * x);
  }
  std::array<double, shaping_order + 1> r{};
  for (std::size_t k = 0; k <= shaping_order; ++k) {
    for (std::size_t i = k; i < n; ++i) r[k] += windowed[i] * windowed[i - k];
  }
  if (r[0] <= 0) return weights;
  r[0] *= 1.0001;  // a floor of noise 40 dB down keeps the recursion stable
  std::array<double, shaping_order + 1> a{1.0}, previous{};
  double error = r[0];
  for (std::size_t m = 1; m <= shaping_order; ++m) {
    double sum = r[m];
    for (std::size_t k = 1; k < m; ++k) sum += a[k] * r[m - k];
    const double reflection = -sum / error;
    previous = a;
    for (std::size_t k = 1; k < m; ++k) a[k] = previous[k] + reflection * previous[m - k];
    a[m] = reflection;
    error *= 1.0 - reflection * reflection;
    if (!(error > 0)) break;
  }
  const auto weight = [](double value) {
    return static_cast<std::int32_t>(std::lround(std::clamp(value * double(1 << shaping_shift), -1e6, 1e6)));
  };
  std::array<double, shaping_order + 2> zeros{1.0};
  double zero_widening = 1.0, pole_widening = 1.0;
  for (std::size_t k = 1; k <= shaping_order; ++k) {
    zero_widening *= shaping_zero_gamma;
    pole_widening *= shaping_pole_gamma;
    zeros[k] = a[k] * zero_widening;
    weights.poles[k - 1] = weight(a[k] * pole_widening);
  }
  // Times 1 + t z^-1.
  for (std::size_t k = shaping_order + 1; k > 0; --k) zeros[k] += shaping_tilt * zeros[k - 1];
  for (std::size_t k = 1; k <= shaping_order + 1; ++k) weights.zeros[k - 1] = weight(zeros[k]);
  return weights;
}

}  // namespace

void ShapingFilters::analyse(std::span<const std::int16_t> samples, std::size_t origin) {
  origin_ = origin;
  weights_.clear();
  if (samples.empty()) return;
  const std::size_t end = origin + samples.size();
  for (std::size_t stretch = origin / shaping_stretch; stretch * shaping_stretch < end; ++stretch) {
    const std::size_t begin = std::max(stretch * shaping_stretch, origin);
    const std::size_t last = std::min((stretch + 1) * shaping_stretch, end);
    weights_.push_back(stretch_weights(samples.subspan(begin - origin, last - begin)));
  }
}

}  // namespace adp
