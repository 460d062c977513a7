// The decoder's three passes over one segment, a pair of codes at a time
// (step(j) takes codes 2j and 2j + 1 from the segment's start) and a
// segment's odd last code on its own (last(k)): the step index's map, the
// predictor's map, and the samples.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "adp/adp.hpp"
#include "reconstruct.hpp"
#include "clamped_add.hpp"
#include "decoder_rules.hpp"
#include "saturating.hpp"
#include "segments.hpp"

namespace adp {

template <class Codes>
struct IndexChain {
  Codes codes;
  std::int32_t from_lowest = 0;
  std::int32_t from_highest = max_step_index;
  std::int64_t moved = 0;
  void step(std::size_t j) {
    const unsigned pair = codes.pair(j);
    from_lowest = index_pairs.after[static_cast<std::size_t>(from_lowest)][pair];
    from_highest = index_pairs.after[static_cast<std::size_t>(from_highest)][pair];
    moved += index_pairs.move[pair];
  }
  void last(std::size_t k) {
    const unsigned code = codes.code(k);
    from_lowest = next_step_index(from_lowest, static_cast<int>(code));
    from_highest = next_step_index(from_highest, static_cast<int>(code));
    moved += index_table[code];
  }
  ClampedAdd map() const { return {moved, from_lowest, from_highest}; }
};

template <class Codes>
struct MoveChain {
  Codes codes;
  const DecoderRow* row;
  PredictorPair ends{sample_min, sample_max};
  std::int64_t moved = 0;
  void follow(unsigned code) {
    const Move& move = row->move[code];
    ends.move(move);
    moved += move.value();
    row = decoder_rows.next(row, code);
  }
  void step(std::size_t j) {
    const unsigned pair = codes.pair(j);
    follow(high_code(pair));
    follow(low_code(pair));
  }
  void last(std::size_t k) { follow(codes.code(k)); }
  ClampedAdd map() const { return {moved, ends.first(), ends.second()}; }
};

template <class Codes>
struct SampleChain {
  Codes codes;
  std::int16_t* out;  // where the sample after the segment's first code goes
  const DecoderRow* row;
  PredictorPair predictor;  // the first of the pair
  void follow(unsigned code, std::size_t k) {
    predictor.move(row->move[code]);
    row = decoder_rows.next(row, code);
    out[Codes::stride * k] = static_cast<std::int16_t>(predictor.first());
  }
  void step(std::size_t j) {
    const unsigned pair = codes.pair(j);
    follow(high_code(pair), 2 * j);
    follow(low_code(pair), 2 * j + 1);
  }
  void last(std::size_t k) { follow(codes.code(k), k); }
};

// The samples, compared as they are decoded with the original's, a buffer
// at a time, and never written out: for the report on an encoding, which
// needs its figures, not its decoding. Mono only.
template <class Codes>
struct ComparingChain {
  Codes codes;
  const std::int16_t* original;  // the sample the segment's first code is for
  const DecoderRow* row;
  PredictorPair predictor;
  Comparison* comparison;  // the segment's own
  std::array<std::int16_t, 1024> held;
  std::size_t count = 0;
  void follow(unsigned code) {
    predictor.move(row->move[code]);
    row = decoder_rows.next(row, code);
    held[count++] = static_cast<std::int16_t>(predictor.first());
    if (count == held.size()) flush();
  }
  void flush() {
    comparison->add({original, count}, {held.data(), count});
    original += count;
    count = 0;
  }
  void step(std::size_t j) {
    const unsigned pair = codes.pair(j);
    follow(high_code(pair));
    follow(low_code(pair));
  }
  void last(std::size_t k) { follow(codes.code(k)); }
};

template <class Chain>
void run_chain(Chain& chain, std::size_t from_pair, std::size_t codes) {
  for (std::size_t j = from_pair; j < codes / 2; ++j) chain.step(j);
  if (codes % 2 != 0) chain.last(codes - 1);
}

// A group of up to `chains` segments of `codes[l]` codes each: in lockstep
// as far as all of them go, then each on its own.
template <class Chain>
void run_group(Chain (&chain)[chains], const std::size_t (&codes)[chains], std::size_t count) {
  std::size_t common = 0;
  if (count == chains) {
    common = *std::min_element(codes, codes + chains) / 2;
    run_lockstep(chain, common, [](Chain& c, std::size_t j) { c.step(j); });
  }
  for (std::size_t l = 0; l < count; ++l) run_chain(chain[l], common, codes[l]);
}

}  // namespace adp
