// How the encoder and the decoder divide a long run of codes among threads.
//
// The codes are cut into segments of equal length. Each thread works on a
// group of `chains` consecutive segments at a time, interleaved step by
// step: one segment's work is a chain of dependent steps, and several
// independent chains keep a core busy where one would leave it waiting.
// Groups go to whichever thread is free, and there are several for each
// thread, so that a thread the system holds up takes fewer of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

#include "threads.hpp"

namespace adp {

inline constexpr std::size_t chains = 4;
inline constexpr std::size_t groups_per_thread = 4;

struct SegmentPlan {
  std::size_t codes = 0;   // in all
  std::size_t length = 0;  // codes in each segment but the last; even, so a segment is whole bytes of a mono block
  std::size_t segments = 0;
  std::size_t groups = 0;

  std::size_t first_code(std::size_t segment) const { return segment * length; }
  std::size_t codes_in(std::size_t segment) const { return std::min(codes, (segment + 1) * length) - segment * length; }
  std::size_t first_segment(std::size_t group) const { return group * chains; }
  std::size_t segments_in(std::size_t group) const { return std::min(chains, segments - group * chains); }
};

// Segments of `length` codes, or when that is 0 enough for `threads` threads
// (one group on a single thread), but none shorter than `min_length`.
inline SegmentPlan plan_segments(std::size_t codes, unsigned threads, std::size_t min_length, std::size_t length = 0) {
  SegmentPlan plan;
  plan.codes = codes;
  if (length == 0) {
    const std::size_t parts = threads <= 1 ? chains : static_cast<std::size_t>(threads) * chains * groups_per_thread;
    length = std::max((codes + parts - 1) / parts, min_length);
  }
  plan.length = std::max<std::size_t>(2, length + length % 2);
  plan.segments = codes == 0 ? 0 : (codes + plan.length - 1) / plan.length;
  plan.groups = (plan.segments + chains - 1) / chains;
  return plan;
}

// step(chain[l], j) for j from 0 to steps - 1, on every chain, interleaved.
// The chains are spelled out (a fold over their indices) and copied to
// locals that nothing else can reach, so that their states stay in
// registers: what a step writes could otherwise be the chains themselves.
template <class Chain, class Step, std::size_t... L>
void run_lockstep(Chain (&chain)[chains], std::size_t steps, Step step, std::index_sequence<L...>) {
  Chain local[chains] = {chain[L]...};
  for (std::size_t j = 0; j < steps; ++j) (step(local[L], j), ...);
  ((chain[L] = local[L]), ...);
}

template <class Chain, class Step>
void run_lockstep(Chain (&chain)[chains], std::size_t steps, Step step) {
  run_lockstep(chain, steps, step, std::make_index_sequence<chains>{});
}

}  // namespace adp
