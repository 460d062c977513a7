// The quality encoder: codes chosen for the whole signal, not each sample
// alone. The game's decoder does not care how a code was chosen, so a search
// over paths of codes makes the same decoder play something closer to the
// original than the greedy choice does.
//
// A beam of decoder states is carried from sample to sample: each state is
// tried with the codes whose values lie nearest the sample (with every code
// before an edge in the signal), states that two paths reach are merged (any
// path into a state may go on by any path out of it; so are states all but
// equal), and the states kept are the cheapest by their squared error so far
// plus the error that the greedy choice would make on the next two samples.
// Codes are handed out once at most a fixed distance behind. Encoding starts from the decoder's own start
// state, predictor 0 and step index 0, and the codes decode, by the game's
// rule, to exactly the track the search scored.
#pragma once

#include <cstdint>
#include <span>

#include "adp/adp.hpp"

namespace adp {

// `block` holds data_block_size(samples.size()) bytes: code j, for sample
// j + 1, in the high nibble of byte j / 2 when j is even. Sample 0 is the
// decoder's starting predictor, 0, whatever the signal holds there.
SearchStats search_encode(std::span<const std::int16_t> samples, std::span<std::uint8_t> block,
                          const SearchOptions& options = {});

}  // namespace adp
