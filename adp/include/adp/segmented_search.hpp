// The search over a long signal in segments: each segment is searched on
// its own, from a guess of the state at its start and from its own stretch
// of the samples only, so that it can be searched anywhere (another thread,
// another worker of the browser page); then, in order, each is joined to
// its predecessor from the true state. The plan follows the signal's length
// and the level, never where or in what order the segments were searched,
// and so do the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "adp/reconstruct.hpp"
#include "adp/search_encoder.hpp"

namespace adp {

struct SampleRange {
  std::size_t begin = 0, end = 0;
};

// What a segment's search hands to its join.
struct SegmentResult {
  std::size_t index = 0;
  CodecState start{};               // the guessed state it was searched from
  std::vector<std::uint8_t> codes;  // its own codes, two a byte as in the block
  std::vector<std::uint8_t> tail;   // its codes past its end, into the next segment, one a byte
  std::uint64_t error = 0;          // the squared error over its own codes
  std::int64_t sum = 0;             // and the sum of the errors
  // The greedy choice over the segment from the same start: where it ends
  // and its squared error.
  CodecState greedy_end{};
  std::uint64_t greedy_error = 0;
};

class SegmentedSearch {
 public:
  // A signal of `sample_count` samples, searched at `options.level` (not
  // fast) and in `options`' segments.
  SegmentedSearch(std::size_t sample_count, const SearchOptions& options);

  std::size_t segments() const { return segments_; }
  // The samples segment s's search reads.
  SampleRange reads(std::size_t s) const;
  // Segment s searched; `samples` are those of reads(s).
  SegmentResult search(std::size_t s, std::span<const std::int16_t> samples) const;

  // The next segment in order joined to the ones before it, its codes
  // written into `block` (data_block_size(samples.size()) bytes); the
  // samples are the whole signal's.
  void join(const SegmentResult& result, std::span<const std::int16_t> samples, std::span<std::uint8_t> block);
  std::size_t joined() const { return joined_; }
  // Once every segment is joined: never worse than the greedy choice (which
  // is written instead where it is better).
  SearchStats finish(std::span<const std::int16_t> samples, std::span<std::uint8_t> block);

 private:
  std::size_t first_code(std::size_t s) const { return s * length_; }
  std::size_t end_code(std::size_t s) const;
  SegmentResult search_from(std::size_t s, std::span<const std::int16_t> samples, CodecState start) const;

  SearchOptions options_;
  std::size_t codes_ = 0, length_ = 0, overlap_ = 0, segments_ = 0;
  std::size_t joined_ = 0;
  std::vector<std::uint8_t> previous_tail_;  // the last joined segment's codes into the next
  CodecState truth_{};                       // the decoder's state where the next segment begins
  CodecState greedy_truth_{};                // and the greedy choice's
  std::uint64_t greedy_error_ = 0;
  SearchStats stats_;
};

}  // namespace adp
