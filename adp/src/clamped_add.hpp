// x -> min(max(x + add, low), high). Both decoder steps are of this form: the
// step index moves by index_table[code] within 0..88, the predictor by the
// code's difference within the 16-bit range. Such maps compose into maps of
// the same form, so a segment's effect can be found without knowing the
// state it starts from, and decoding divides among threads exactly. On a
// range first..last the composed map is the sum of the moves, clamped to
// where first and last end up: a segment's map is found by following the
// two ends of the range through it and adding up its moves. (That sum can
// pass 32 bits: a run of code 7 adds 14335 a code.)
#pragma once

#include <algorithm>
#include <cstdint>

namespace adp {

struct ClampedAdd {
  std::int64_t add = 0;
  std::int32_t low = 0;
  std::int32_t high = 0;

  constexpr std::int32_t operator()(std::int32_t x) const {
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(x + add, low), high));
  }
};

}  // namespace adp
