// The encoder's inner loop: the nearest code, from the table, over a stretch
// of samples, packing the codes as it goes, alone or on several chains in
// lockstep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adp/adp.hpp"
#include "pcm.hpp"
#include "nearest_code.hpp"
#include "segments.hpp"

namespace adp {

// The two ways the encoder reads its samples: little-endian PCM bytes as a
// WAV file holds them, or a signal in the host's own order.
struct PcmReader {
  const std::uint8_t* pcm;
  std::int32_t operator()(std::size_t index) const { return sample_at(pcm, index); }
};

struct SignalReader {
  const std::int16_t* samples;
  std::int32_t operator()(std::size_t index) const { return samples[index]; }
};

// Code j is chosen for sample j + 1. Runs start at even codes and hold an
// even number of them, so that they write whole bytes.
template <class Reader>
class EncoderKernel {
 public:
  EncoderKernel(Reader read, std::uint8_t* block) : read_(read), block_(block) {}

  TableState encode(std::size_t first, std::size_t count, TableState state) const {
    std::uint8_t* out = block_ + first / 2;
    for (std::size_t j = 0; j < count; j += 2) encode_pair(read_, first + 1 + j, out + j / 2, state);
    return state;
  }

  // The same `count` codes from each chain's first code, interleaved.
  void encode_lockstep(const std::size_t (&first)[chains], std::size_t count, TableState (&states)[chains]) const {
    Chain chain[chains];
    for (std::size_t l = 0; l < chains; ++l) chain[l] = {first[l] + 1, block_ + first[l] / 2, states[l]};
    const Reader read = read_;
    run_lockstep(chain, count / 2,
                 [read](Chain& c, std::size_t j) { encode_pair(read, c.sample + 2 * j, c.out + j, c.state); });
    for (std::size_t l = 0; l < chains; ++l) states[l] = chain[l].state;
  }

  // The state after codes first..first+count-1, with nothing written; with
  // `error`, the squared error of their values is added to it.
  TableState advance(std::size_t first, std::size_t count, TableState state, std::uint64_t* error = nullptr) const {
    for (std::size_t j = first; j < first + count; ++j) {
      const std::int32_t target = read_(j + 1);
      table_nearest_code(target, state, nearest_code_tables);
      if (error != nullptr) {
        const std::int64_t e = target - state.predictor;
        *error += static_cast<std::uint64_t>(e * e);
      }
    }
    return state;
  }

  // The state a run that starts at code `begin` guesses it is in: the greedy
  // choice over the `warmup` codes before it, started where the predictor
  // has been tracking the sample. From the start of the signal that is
  // `initial` itself.
  TableState guess_start(std::size_t begin, std::size_t warmup, TableState initial) const {
    if (begin == 0) return initial;
    if (begin <= warmup) return advance(0, begin, initial);
    const std::size_t from = begin - warmup;
    return advance(from, warmup, to_table({read_(from), 0}));
  }

  TableState to_table(const CodecState& state) const { return to_table_state(state, nearest_code_tables); }

 private:
  struct Chain {
    std::size_t sample;
    std::uint8_t* out;
    TableState state;
  };

  static void encode_pair(const Reader& read, std::size_t sample, std::uint8_t* out, TableState& state) {
    const unsigned high = table_nearest_code(read(sample), state, nearest_code_tables);
    const unsigned low = table_nearest_code(read(sample + 1), state, nearest_code_tables);
    *out = code_byte(high, low);
  }

  Reader read_;
  std::uint8_t* block_;
};

}  // namespace adp
