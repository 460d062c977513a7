// The encoder's code choice without trying all sixteen codes. It gives the
// same code as best_code_exhaustive for every sample and state:
//
// - Only one sign can win. When the sample is at or above the predictor,
//   every negative code reconstructs at or below the predictor and so is no
//   closer than code 0, which is lower; below the predictor, every positive
//   code is no closer than code 0, and code 8 only ties it. So the choice is
//   over the eight magnitudes of the sample's side, and magnitude 0 is code 0.
// - On that side the reconstructed distance from the predictor is
//   min(difference[m], room), where room is the distance to the clamping
//   limit; it never decreases with m, so the error falls and then rises.
//   The best magnitude is either the highest one whose difference does not
//   pass the target (taken at its lowest equal magnitude, as ties keep the
//   lower code) or the next one up, which wins only when strictly closer.
//
// The table is faster still: away from the clamping limits the best
// magnitude depends only on the step index and the target, and a table holds
// it (as a code) for every target up to the one past which the answer no longer changes
// (about 146,000 entries in all). Where a candidate could reach a limit it
// falls back to nearest_code.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "reconstruct.hpp"

namespace adp {

struct NearestCode {
  unsigned code;
  CodecState next;
};

// Branch-free: the sign of a sample's offset is as good as random in noisy
// audio, and a mispredicted branch costs more than the whole choice.
inline NearestCode nearest_code(std::int32_t sample, const CodecState& state) {
  const StepRow& row = step_rows[state.step_index];
  const std::int32_t offset = sample - state.predictor;
  const std::int32_t sign = offset >> 31;  // 0, or -1 below the predictor
  const std::int32_t target = (offset ^ sign) - sign;
  // The distance to the clamping limit on the sample's side: 32767 - p
  // above, p + 32768 = 65535 - (32767 - p) below.
  const std::int32_t room_up = sample_max - state.predictor;
  const std::int32_t room = (room_up ^ sign) + (sign & 65536);

  const auto& d = row.difference;
  const int below = ((d[1] <= target) + (d[2] <= target)) + ((d[3] <= target) + (d[4] <= target)) +
                    ((d[5] <= target) + (d[6] <= target) + (d[7] <= target));
  const std::int32_t reach_below = d[below];
  const std::int32_t reach_above = std::min(d[below + 1], room);
  const std::int32_t error_below = target - reach_below;
  // There is no magnitude above 7.
  const std::int32_t error_above = reach_above - target + (below == 7) * (1 << 20);

  const std::int32_t above = -static_cast<std::int32_t>(error_above < error_below);
  const std::int32_t lowest = row.first_equal[below];
  const auto magnitude = static_cast<unsigned>(lowest ^ ((lowest ^ (below + 1)) & above));
  const std::int32_t moved = reach_below ^ ((reach_below ^ reach_above) & above);
  const unsigned code = magnitude | ((magnitude + 7) & 8 & static_cast<unsigned>(sign));
  return {code, {state.predictor + ((moved ^ sign) - sign), row.next_index[magnitude]}};
}

struct TableRow {
  // The best code for targets 0..last_target above the predictor, with the
  // sign bit set for every magnitude but 0; masking with the sign of the
  // offset gives the code for either side.
  const std::uint8_t* codes;
  std::int32_t last_target;  // every larger target has the same best code
  // No candidate can reach a clamping limit while
  // predictor - safe_low <= safe_span (unsigned).
  std::uint32_t safe_low;
  std::uint32_t safe_span;
  std::array<std::int32_t, 16> move;  // signed predictor change per code
  // The row that follows each code, as a byte offset from the first row:
  // one add instead of a multiply on the encoder's critical path.
  std::array<std::uint16_t, 16> next_row;
};

struct NearestCodeTables {
  NearestCodeTables();
  NearestCodeTables(const NearestCodeTables&) = delete;  // the rows point into the codes
  NearestCodeTables& operator=(const NearestCodeTables&) = delete;

  const TableRow* row(std::int32_t step_index) const { return &rows[step_index]; }
  std::int32_t step_index(const TableRow* row) const { return static_cast<std::int32_t>(row - rows.data()); }
  const TableRow* next(const TableRow* row, unsigned code) const {
    return reinterpret_cast<const TableRow*>(reinterpret_cast<const char*>(rows.data()) + row->next_row[code]);
  }

  std::array<TableRow, 89> rows;
  std::vector<std::uint8_t> codes;
};

// Built from the reconstruction rule when the program starts. A single
// object at a fixed address: the encoder's inner loop then needs no register
// to find it.
extern const NearestCodeTables nearest_code_tables;

// The encoder state as the table keeps it.
struct TableState {
  std::int32_t predictor;
  const TableRow* row;
};

inline TableState to_table_state(const CodecState& state, const NearestCodeTables& tables) {
  return {state.predictor, tables.row(state.step_index)};
}

inline CodecState to_codec_state(const TableState& state, const NearestCodeTables& tables) {
  return {state.predictor, tables.step_index(state.row)};
}

// Chooses the code for `sample` and advances the state past it.
inline unsigned table_nearest_code(std::int32_t sample, TableState& state, const NearestCodeTables& tables) {
  const TableRow& row = *state.row;
  if (static_cast<std::uint32_t>(state.predictor - static_cast<std::int32_t>(row.safe_low)) > row.safe_span)
      [[unlikely]] {
    const NearestCode result = nearest_code(sample, to_codec_state(state, tables));
    state = to_table_state(result.next, tables);
    return result.code;
  }
  const std::int32_t offset = sample - state.predictor;
  const std::int32_t sign = offset >> 31;
  const std::int32_t target = (offset ^ sign) - sign;
  const unsigned code = row.codes[std::min(target, row.last_target)] & static_cast<unsigned>(sign | 7);
  state.predictor += row.move[code];
  state.row = tables.next(&row, code);
  return code;
}

}  // namespace adp
