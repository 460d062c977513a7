// The shaped level's weighting of the error. The greedy choice and the plain
// search leave a noise that is about white, while music and speech have most
// of their energy low: above a few kHz the noise is heard where the signal
// no longer covers it. The shaped search scores each path by its error
// passed through W(z) = A(z / g1) (1 + t z^-1) / A(z / g2), A being the
// signal's own linear-prediction (whitening) filter over a stretch of 512
// samples, as speech coders weigh their error: the search keeps the
// weighted error about white, and so the noise itself follows the signal's
// spectrum, less of it where the signal is weak and more where the signal
// is strong and covers it. Its plain SNR is lower than that of the search
// without weights.
//
// In whole numbers past the analysis, and the analysis only adds,
// multiplies and divides doubles (no function that a library may round its
// own way), so that every platform weighs alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace adp {

inline constexpr std::size_t shaping_order = 8;
inline constexpr std::size_t shaping_stretch = 512;  // samples analysed for one filter
inline constexpr int shaping_shift = 14;             // weights in units of 2^-14
// Measured on real recordings by their noise-to-mask ratio (bench/
// search_levels nmr): g1 nearer 1 makes the noise follow the spectrum more
// closely, and the plain SNR fall further; g2 takes back the envelope's
// overall slope, and the tilt t weighs the low frequencies a little more,
// where a path can keep the error small at little cost. A(z / g) alone
// (no poles, no tilt) lowered the ratio no more than --best does; a tilt
// weighing the high frequencies more instead, to push the noise lower in
// frequency, raised it.
inline constexpr double shaping_zero_gamma = 0.96, shaping_pole_gamma = 0.35, shaping_tilt = 0.6;

// W(z) = N(z) / D(z), N(z) = 1 + sum n_k z^-k (one term more, for the
// tilt), D(z) = 1 + sum d_k z^-k.
struct ShapingWeights {
  std::array<std::int32_t, shaping_order + 1> zeros{};
  std::array<std::int32_t, shaping_order> poles{};
};

// The errors e = x - y of the last samples, and their weighted errors, the
// latest first.
struct PastShaping {
  std::array<std::int32_t, shaping_order + 1> errors{};
  std::array<std::int32_t, shaping_order> weighted{};
  PastShaping then(std::int32_t error, std::int32_t weighted_error) const {
    PastShaping next;
    next.errors[0] = error;
    next.weighted[0] = weighted_error;
    std::copy(errors.begin(), errors.end() - 1, next.errors.begin() + 1);
    std::copy(weighted.begin(), weighted.end() - 1, next.weighted.begin() + 1);
    return next;
  }
};

// The weights of every stretch that samples[0 .. size) overlap, stretches
// counted from the signal's start (`origin` is the index of samples[0] in
// the signal), each from the samples of its stretch that are at hand: the
// same stretch gives the same weights to every segment that holds it whole.
class ShapingFilters {
 public:
  void analyse(std::span<const std::int16_t> samples, std::size_t origin);
  // The weights for samples[i].
  const ShapingWeights& at(std::size_t i) const { return weights_[(origin_ % shaping_stretch + i) / shaping_stretch]; }

 private:
  std::size_t origin_ = 0;
  std::vector<ShapingWeights> weights_;
};

// What the errors before a sample add to its weighted error: sum n_k e_k -
// sum d_k w_k, rounded to a whole number. The weighted error is the sample's
// own error plus that.
inline std::int64_t weighted_feedback(const ShapingWeights& weights, const PastShaping& past) {
  std::int64_t sum = 0;
  for (std::size_t k = 0; k < shaping_order; ++k) {
    sum += std::int64_t{weights.zeros[k]} * past.errors[k] - std::int64_t{weights.poles[k]} * past.weighted[k];
  }
  sum += std::int64_t{weights.zeros[shaping_order]} * past.errors[shaping_order];
  return (sum + (std::int64_t{1} << (shaping_shift - 1))) >> shaping_shift;
}

}  // namespace adp
