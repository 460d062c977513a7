// The encoder's inner loop: the nearest code, from the table, over a stretch
// of samples, packing the codes as it goes, alone or on several chains in lockstep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adp/pcm.hpp"
#include "nearest_code.hpp"
#include "segments.hpp"

namespace adp {

// Code j is chosen for sample j + 1. Runs start at even codes and hold an
// even number of them, so that they write whole bytes.
class EncoderKernel {
 public:
  EncoderKernel(const std::uint8_t* pcm, std::uint8_t* block) : pcm_(pcm), block_(block) {}

  TableState encode(std::size_t first, std::size_t count, TableState state) const {
    const std::uint8_t* in = pcm_ + 2 * (first + 1);
    std::uint8_t* out = block_ + first / 2;
    for (std::size_t j = 0; j < count; j += 2) encode_pair(in + 2 * j, out + j / 2, state);
    return state;
  }

  // The same `count` codes from each chain's first code, interleaved.
  void encode_lockstep(const std::size_t (&first)[chains], std::size_t count, TableState (&states)[chains]) const {
    Chain chain[chains];
    for (std::size_t l = 0; l < chains; ++l) chain[l] = {pcm_ + 2 * (first[l] + 1), block_ + first[l] / 2, states[l]};
    run_lockstep(chain, count / 2, [](Chain& c, std::size_t j) { encode_pair(c.in + 4 * j, c.out + j, c.state); });
    for (std::size_t l = 0; l < chains; ++l) states[l] = chain[l].state;
  }

  // The state after codes first..first+count-1, with nothing written.
  TableState advance(std::size_t first, std::size_t count, TableState state) const {
    for (std::size_t j = first; j < first + count; ++j) table_nearest_code(sample_at(pcm_, j + 1), state, nearest_code_tables);
    return state;
  }

  TableState to_table(const CodecState& state) const { return to_table_state(state, nearest_code_tables); }
  std::int32_t sample(std::size_t index) const { return sample_at(pcm_, index); }

 private:
  struct Chain {
    const std::uint8_t* in;
    std::uint8_t* out;
    TableState state;
  };

  static void encode_pair(const std::uint8_t* in, std::uint8_t* out, TableState& state) {
    const unsigned high = table_nearest_code(sample_at(in, 0), state, nearest_code_tables);
    const unsigned low = table_nearest_code(sample_at(in, 1), state, nearest_code_tables);
    *out = static_cast<std::uint8_t>((high << 4) | low);
  }

  const std::uint8_t* pcm_;
  std::uint8_t* block_;
};

}  // namespace adp
