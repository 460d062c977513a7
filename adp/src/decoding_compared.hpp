// The report on an encoding wants the figures of its decoding, not the
// decoding: a long block is decoded on threads and compared as it goes,
// without the decoded samples ever being written out (Comparison's
// add_decoding).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "adp/adp.hpp"

namespace adp {

// What the mono `block` decodes to from `state`, code j's sample against
// original[j], added to `comparison`; the state after the last code. Nothing
// (and nothing added) where the block is too short to share among
// `threads`, or the memory for it is not to be had.
std::optional<CodecState> compare_decoding_on_threads(std::span<const std::uint8_t> block,
                                                      std::span<const std::int16_t> original, CodecState state,
                                                      unsigned threads, Comparison& comparison);

}  // namespace adp
