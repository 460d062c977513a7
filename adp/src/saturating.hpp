// The reconstruction rule clamps the predictor to the 16-bit range after each
// move: a 16-bit saturating add. Where the target has it as a vector
// instruction (SSE2, on every x86-64) predictors that take the same move are
// moved by one instruction, which is cheaper than even one add and clamp;
// elsewhere each is added and clamped on its own. Defining
// ADPTOOLS_PORTABLE_SATURATION selects the portable form on any target.
#pragma once

#include <cstdint>

#include "reconstruct.hpp"

#if !defined(ADPTOOLS_PORTABLE_SATURATION) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#define ADPTOOLS_SSE2_SATURATION 1
#include <emmintrin.h>
#endif

namespace adp {

// A code's signed predictor move, repeated to fill a vector's four lanes.
struct Move {
  alignas(8) std::int16_t repeated[4];
  constexpr std::int32_t value() const { return repeated[0]; }
};

#if defined(ADPTOOLS_SSE2_SATURATION)

// Two predictors that take the same moves.
class PredictorPair {
 public:
  PredictorPair() : PredictorPair(0, 0) {}
  PredictorPair(std::int32_t first, std::int32_t second)
      : lanes_(_mm_setr_epi16(static_cast<short>(first), static_cast<short>(second), 0, 0, 0, 0, 0, 0)) {}
  void move(const Move& move) {
    lanes_ = _mm_adds_epi16(lanes_, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(move.repeated)));
  }
  std::int32_t first() const { return static_cast<std::int16_t>(_mm_cvtsi128_si32(lanes_)); }
  std::int32_t second() const { return static_cast<std::int16_t>(_mm_extract_epi16(lanes_, 1)); }

 private:
  __m128i lanes_;
};

#else

class PredictorPair {
 public:
  PredictorPair() : PredictorPair(0, 0) {}
  PredictorPair(std::int32_t first, std::int32_t second) : first_(first), second_(second) {}
  void move(const Move& move) {
    first_ = clamp_sample(first_ + move.value());
    second_ = clamp_sample(second_ + move.value());
  }
  std::int32_t first() const { return first_; }
  std::int32_t second() const { return second_; }

 private:
  std::int32_t first_;
  std::int32_t second_;
};

#endif

}  // namespace adp
