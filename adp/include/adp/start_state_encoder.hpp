// Encoding for the game's decoder as it plays a file: from its own start
// state, predictor 0 and step index 0, whatever the signal's first sample
// is. adptool and the browser page encode through here, so that both write
// the same bytes at each level.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "adp/comparison.hpp"
#include "adp/search_encoder.hpp"

namespace adp {

struct Encoding {
  std::vector<std::uint8_t> block;
  Comparison decoded;  // what the block decodes to against the signal, as compare_from_start gives it
};

// The data block for a mono signal, on up to `threads` threads: the greedy
// encoder at SearchLevel::fast, the quality search otherwise. Throws
// std::length_error when the block would not fit the ADP length field.
Encoding encode_from_start(std::span<const std::int16_t> samples, SearchLevel level, unsigned threads,
                           const std::function<void(std::size_t, std::size_t)>& progress = {});

// A stereo data block for two channels of `frames` samples each: one byte an
// instant after the first, `high`'s code in the high nibble. Each channel is
// encoded as a mono signal of its own (the search sees one channel): a long
// one after the other on all the threads, so that one channel's working
// copy is held at a time; a short one both at once on half the threads
// each. The bytes are the same either way, on any number of threads.
std::vector<std::uint8_t> encode_stereo_from_start(std::span<const std::int16_t> high,
                                                   std::span<const std::int16_t> low, SearchLevel level,
                                                   unsigned threads);

// What `block` decodes to from the start state, against the signal: sample 0
// against the starting predictor, then sample j + 1 against code j's.
Comparison compare_from_start(std::span<const std::uint8_t> block, std::span<const std::int16_t> signal,
                              unsigned threads = 1);

// What a stereo `block` decodes to from the start state, against the
// channels that went to its high and its low nibbles: frame 0 against the
// starting predictors, then frame j + 1 against byte j's. Decoded a slice at
// a time: no second copy of the sound is held.
std::array<Comparison, 2> compare_stereo_from_start(std::span<const std::uint8_t> block,
                                                    std::span<const std::int16_t> high,
                                                    std::span<const std::int16_t> low);

}  // namespace adp
