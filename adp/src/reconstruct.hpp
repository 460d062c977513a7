// The decoder's reconstruction rule, which the encoder also follows to stay
// in step with the decoder.
//
// A code is 4 bits: bit 3 is the sign, bits 2..0 the magnitude m. With the
// step s = step_table[step_index], the code moves the predictor by
// sign * (m * s) / 16 (rounding down; there is no rounding term, so the
// largest magnitude moves it by 7/16 of a step), clamped to the 16-bit range.
// The step index then moves by index_table[code], clamped to 0..88.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "adp/adp.hpp"
#include "tables.hpp"

namespace adp {

inline std::int32_t modulo(std::int32_t x) { return x < 0 ? -x : x; }

inline constexpr std::int32_t clamp_sample(std::int32_t value) { return std::clamp(value, sample_min, sample_max); }

// The value that `code` reconstructs from the given state. Pure.
inline std::int16_t adpcm_ima_expand_nibble(std::int8_t code, std::int16_t step_index, std::int32_t predictor) {
  const std::int32_t magnitude = code & 7;
  const std::int32_t difference = (magnitude * step_table[step_index]) / 16;
  const std::int32_t value = (code & 8) ? predictor - difference : predictor + difference;
  return static_cast<std::int16_t>(clamp_sample(value));
}

// The step-index change that follows a code, clamped to the table.
inline constexpr std::int32_t next_step_index(std::int32_t step_index, int code) {
  return std::clamp(step_index + index_table[code], 0, max_step_index);
}

// The rule precomputed per step index, for the encoder's search and the
// decoder's step: the unsigned difference of each magnitude, and the next
// step index after each magnitude.
struct StepRow {
  // difference[8] repeats difference[7], so that the search may read one past
  // the largest magnitude without a branch.
  std::array<std::int32_t, 9> difference;
  std::array<std::uint8_t, 8> next_index;
  // Lowest magnitude whose difference equals that of magnitude m: small steps
  // give equal differences to neighbouring magnitudes, and the lower code wins.
  std::array<std::uint8_t, 8> first_equal;
};

inline constexpr std::array<StepRow, 89> make_step_rows() {
  std::array<StepRow, 89> rows{};
  for (int index = 0; index <= max_step_index; ++index) {
    StepRow& row = rows[index];
    for (int m = 0; m < 8; ++m) {
      row.difference[m] = (m * step_table[index]) / 16;
      row.next_index[m] = static_cast<std::uint8_t>(next_step_index(index, m));
      int first = m;
      while (first > 0 && row.difference[first - 1] == row.difference[m]) --first;
      row.first_equal[m] = static_cast<std::uint8_t>(first);
    }
    row.difference[8] = row.difference[7];
  }
  return rows;
}

inline constexpr std::array<StepRow, 89> step_rows = make_step_rows();

// How far `code` moves the predictor at a step index, before the clamp.
inline constexpr std::int32_t signed_move(int step_index, unsigned code) {
  const std::int32_t difference = step_rows[static_cast<std::size_t>(step_index)].difference[code & 7];
  return (code & 8) ? -difference : difference;
}

// One decoder step: the state after `code`, whose value is the new predictor.
inline CodecState decode_step(CodecState state, unsigned code) {
  return {clamp_sample(state.predictor + signed_move(state.step_index, code)),
          step_rows[static_cast<std::size_t>(state.step_index)].next_index[code & 7]};
}

}  // namespace adp
