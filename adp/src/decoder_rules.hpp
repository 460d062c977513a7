// The reconstruction rule laid out for the decoder's passes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "adp/adp.hpp"
#include "reconstruct.hpp"
#include "saturating.hpp"

namespace adp {

// For every pair of codes (first << 4 | second): the step index after both
// from each step index, and their moves added up.
struct IndexPairs {
  std::array<std::array<std::uint8_t, 256>, 89> after{};
  std::array<std::int8_t, 256> move{};
  constexpr IndexPairs() {
    // One code at a time first: few enough steps for any compiler's
    // constant evaluation.
    std::array<std::array<std::uint8_t, 16>, 89> after_one{};
    for (int index = 0; index <= max_step_index; ++index) {
      for (int code = 0; code < 16; ++code) {
        after_one[index][code] = static_cast<std::uint8_t>(next_step_index(index, code));
      }
    }
    for (int pair = 0; pair < 256; ++pair) {
      move[pair] = static_cast<std::int8_t>(index_table[high_code(pair)] + index_table[low_code(pair)]);
      for (std::size_t index = 0; index <= max_step_index; ++index) {
        after[index][pair] = after_one[after_one[index][high_code(pair)]][low_code(pair)];
      }
    }
  }
};
inline constexpr IndexPairs index_pairs;

// The rule as the decoder walks it: per step index, each code's predictor
// move and the row of the step index that follows.
struct DecoderRow {
  std::array<Move, 16> move;
  std::array<std::uint16_t, 16> next;  // a byte offset from the first row: one add to follow
};

struct DecoderRows {
  alignas(64) std::array<DecoderRow, 89> rows{};
  constexpr DecoderRows() {
    for (int index = 0; index <= max_step_index; ++index) {
      for (int code = 0; code < 16; ++code) {
        const auto move = static_cast<std::int16_t>(signed_move(index, static_cast<unsigned>(code)));
        rows[index].move[code] = Move{{move, move, move, move}};
        rows[index].next[code] = static_cast<std::uint16_t>(step_rows[index].next_index[code & 7] * sizeof(DecoderRow));
      }
    }
  }
  const DecoderRow* row(std::int32_t step_index) const { return &rows[static_cast<std::size_t>(step_index)]; }
  std::int32_t step_index(const DecoderRow* row) const { return static_cast<std::int32_t>(row - rows.data()); }
  const DecoderRow* next(const DecoderRow* row, unsigned code) const {
    return reinterpret_cast<const DecoderRow*>(reinterpret_cast<const char*>(rows.data()) + row->next[code]);
  }
};
inline constexpr DecoderRows decoder_rows;

}  // namespace adp
