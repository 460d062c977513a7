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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "adp/comparison.hpp"

namespace adp {

// The levels, by the names adptool's flags, the browser page and the
// benchmarks give them.
enum class SearchLevel {
  fast,    // the exact greedy choice, as wavsquash makes it (--fast)
  normal,  // the default: a beam of four states
  best,    // a beam of twelve states, exhaustive over the first four codes (--best)
};

std::string_view level_name(SearchLevel level);
std::optional<SearchLevel> level_named(std::string_view name);

struct SearchOptions {
  SearchLevel level = SearchLevel::normal;
  unsigned threads = 1;
  // 0: by the signal's length, so that the bytes are the same on any machine
  std::size_t segment_codes = 0;
  std::size_t overlap_codes = 0;  // how far a segment's search reaches into the next one's
  // Hears (segments searched, segments in all) as each segment's search
  // ends, on the thread that searched it.
  std::function<void(std::size_t, std::size_t)> progress;
};

struct SearchStats {
  std::uint64_t squared_error = 0;   // of the decoded samples 1..2B against the signal
  std::uint64_t searched_error = 0;  // the same, by the values the search and its joins tracked
  std::size_t segments = 0;
  std::size_t segments_searched_again = 0;  // that could not be joined to their predecessor
  bool greedy_was_better = false;           // and so was written instead
  // What the block decodes to from the start state against the signal, as
  // compare_from_start gives it: the search's own decoding, not a new one.
  Comparison decoded;
};

// `block` holds data_block_size(samples.size()) bytes: code j, for sample
// j + 1, in the high nibble of byte j / 2 when j is even. Sample 0 is the
// decoder's starting predictor, 0, whatever the signal holds there.
SearchStats search_encode(std::span<const std::int16_t> samples, std::span<std::uint8_t> block,
                          const SearchOptions& options = {});

}  // namespace adp
