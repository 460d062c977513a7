// Encoding a segment from a guessed state, and joining it to the true run.
//
// A segment after the first starts from a guess warmed up on the codes just
// before it, and keeps its state every `checkpoint_codes` codes. Once its
// predecessor's true end state is known, the segment is re-encoded from it
// until the true run meets a checkpoint: from there on both runs are the
// same, and so are the bytes already written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "adp/adp.hpp"
#include "encoder_kernel.hpp"
#include "segments.hpp"

namespace adp {

struct Segment {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<TableState> checkpoints;  // the state before codes begin, begin + C, ...
  TableState end_state{};
};

inline bool same_state(const TableState& a, const TableState& b) {
  return a.predictor == b.predictor && a.row == b.row;
}

template <class Kernel>
class GuessedStartEncoder {
 public:
  GuessedStartEncoder(const Kernel& kernel, const EncodeOptions& options, TableState initial)
      : kernel_(kernel), options_(options), initial_(initial) {}

  // The code range a group's encoding reads, warm-up included.
  std::pair<std::size_t, std::size_t> reach(const Segment* group, std::size_t count) const {
    const std::size_t begin = group[0].begin;
    return {begin > options_.warmup_codes ? begin - options_.warmup_codes : 0, group[count - 1].end};
  }

  // Encodes up to `chains` segments from their guesses, a checkpoint's
  // stretch at a time, in lockstep where their stretches are alike.
  void encode_group(Segment* group, std::size_t count) const {
    TableState state[chains];
    std::size_t first[chains] = {};
    std::size_t longest = 0;
    for (std::size_t l = 0; l < count; ++l) {
      state[l] = start_state(group[l]);
      longest = std::max(longest, group[l].end - group[l].begin);
    }
    const std::size_t step = options_.checkpoint_codes;
    for (std::size_t at = 0; at < longest; at += step) {
      std::size_t codes[chains];
      bool lockstep = count == chains;
      for (std::size_t l = 0; l < count; ++l) {
        const std::size_t length = group[l].end - group[l].begin;
        codes[l] = at < length ? std::min(step, length - at) : 0;
        if (codes[l] > 0) group[l].checkpoints.push_back(state[l]);
        first[l] = group[l].begin + at;
        lockstep = lockstep && codes[l] == codes[0];
      }
      if (lockstep) {
        kernel_.encode_lockstep(first, codes[0], state);
      } else {
        for (std::size_t l = 0; l < count; ++l) {
          if (codes[l] > 0) state[l] = kernel_.encode(first[l], codes[l], state[l]);
        }
      }
    }
    for (std::size_t l = 0; l < count; ++l) group[l].end_state = state[l];
  }

  // Re-encodes `segment` from the true state `state` until that meets a
  // checkpoint; returns the true state at the segment's end.
  TableState reencode(const Segment& segment, TableState state, EncodeStats& stats) const {
    const std::size_t step = options_.checkpoint_codes;
    std::size_t checkpoint = 0;
    for (std::size_t at = segment.begin; at < segment.end; at += step, ++checkpoint) {
      if (same_state(segment.checkpoints[checkpoint], state)) return segment.end_state;
      const std::size_t count = std::min(step, segment.end - at);
      state = kernel_.encode(at, count, state);
      stats.reencoded_codes += count;
    }
    return state;
  }

 private:
  TableState start_state(const Segment& segment) const {
    return kernel_.guess_start(segment.begin, options_.warmup_codes, initial_);
  }

  const Kernel& kernel_;
  const EncodeOptions& options_;
  TableState initial_;
};

}  // namespace adp
