// The search over paths of codes for one stretch of a signal: a beam of
// decoder states carried from sample to sample (see search_encoder.hpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <vector>

#include "adp/reconstruct.hpp"
#include "adp/search_encoder.hpp"
#include "nearest_code.hpp"

namespace adp {

struct BeamConfig {
  std::size_t width = 1;        // states kept after each sample
  unsigned lookahead = 3;       // samples ahead, scored by the greedy choice from the state
  std::size_t exact_codes = 0;  // the first codes of a run keep every state: an exhaustive search
  std::size_t delay = 1024;     // codes are handed out at most this far behind
  std::size_t commit_every = 512;
};

// Measured on speech-like and music-like signals: every code, not only
// those on the sample's side, is worth trying (a code away from the sample
// can set up the step for what follows), and the look-ahead matters more
// than the width of the beam.
inline BeamConfig beam_config(SearchLevel level) {
  BeamConfig config;
  if (level == SearchLevel::best) {
    config.width = 8;
    config.exact_codes = 4;
  }
  return config;
}

class BeamSearch {
 public:
  BeamSearch(const BeamConfig& config, std::span<const std::int16_t> samples)
      : config_(config), samples_(samples), ring_(config.delay + config.commit_every + 2) {}

  // Searches codes first .. first + count - 1 (code j for sample j + 1) from
  // `start`, and hands each to emit(j, code, value) in order, `value` being
  // what the search took the code to decode to. Returns the squared error of
  // the path handed out.
  template <class Emit>
  std::uint64_t run(std::size_t first, std::size_t count, CodecState start, Emit&& emit) {
    first_ = first;
    end_ = first + count;
    if (config_.width == 1 && config_.exact_codes == 0) return run_one_path(start, emit);
    beam_.assign(1, Node{start.predictor, start.step_index, 0, 0});
    committed_ = first;
    for (std::size_t j = first; j < end_; ++j) {
      expand(j);
      select(j);
      if (j + 1 - committed_ >= config_.delay + config_.commit_every) commit(j, j + 1 - config_.delay, emit);
    }
    // The cheapest path to the end: nothing is left to look ahead to.
    std::size_t best = 0;
    for (std::size_t k = 1; k < beam_.size(); ++k) {
      if (beam_[k].cost < beam_[best].cost) best = k;
    }
    const std::uint64_t cost = beam_.empty() ? 0 : beam_[best].cost;
    if (end_ > committed_) hand_out(end_ - 1, best, end_, emit);
    return cost;
  }

 private:
  struct Node {
    std::int32_t predictor;
    std::int32_t step_index;
    std::uint64_t cost;  // squared error so far
    std::uint64_t rank;  // and of the greedy look-ahead
  };
  struct Child {
    Node node;
    std::uint32_t parent;
    std::uint8_t code;
  };
  struct Link {
    std::uint32_t parent;  // in the beam of the code before
    std::int32_t value;    // what the path decodes to after the code
    std::uint8_t code;
  };
  struct Slot {
    std::uint32_t stamp = 0;
    std::uint32_t child = 0;
  };

  std::vector<Link>& links(std::size_t j) { return ring_[j % ring_.size()]; }

  // A beam of one: each code is the candidate with the best rank, handed
  // out at once.
  template <class Emit>
  std::uint64_t run_one_path(CodecState start, Emit& emit) {
    Node node{start.predictor, start.step_index, 0, 0};
    for (std::size_t j = first_; j < end_; ++j) {
      const std::int32_t target = samples_[j + 1];
      const StepRow& row = step_rows[static_cast<std::size_t>(node.step_index)];
      Node best{};
      unsigned best_code = 0;
      best.rank = std::numeric_limits<std::uint64_t>::max();
      for (unsigned code = 0; code < 16; ++code) {
        if (code == 8) continue;  // the same as code 0
        const std::int32_t d = row.difference[code & 7];
        const std::int32_t value =
            code & 8 ? std::max(node.predictor - d, sample_min) : std::min(node.predictor + d, sample_max);
        const std::int64_t error = target - value;
        Node child{value, row.next_index[code & 7], node.cost + static_cast<std::uint64_t>(error * error), 0};
        if (child.cost >= best.rank) continue;  // its rank can only be higher
        child.rank = rank(child, j);
        if (child.rank < best.rank) {
          best = child;
          best_code = code;
        }
      }
      node = best;
      emit(j, best_code, node.predictor);
    }
    committed_ = end_;
    return node.cost;
  }

  void add_child(std::uint32_t parent, unsigned code, std::int32_t value, std::int32_t step_index, std::uint64_t cost) {
    const auto key = static_cast<std::uint32_t>((value + 32768) * 89 + step_index);
    std::size_t slot = (key * 2654435761u) & (slots_.size() - 1);
    while (slots_[slot].stamp == stamp_) {
      Child& other = children_[slots_[slot].child];
      if (other.node.predictor == value && other.node.step_index == step_index) {
        if (cost < other.node.cost)
          other = Child{{value, step_index, cost, 0}, parent, static_cast<std::uint8_t>(code)};
        return;
      }
      slot = (slot + 1) & (slots_.size() - 1);
    }
    slots_[slot] = {stamp_, static_cast<std::uint32_t>(children_.size())};
    children_.push_back(Child{{value, step_index, cost, 0}, parent, static_cast<std::uint8_t>(code)});
  }

  // Every kept state with every code for code j's sample.
  void expand(std::size_t j) {
    const std::int32_t target = samples_[j + 1];
    children_.clear();
    const std::size_t most = beam_.size() * 15;
    if (slots_.size() < 2 * most) {
      std::size_t size = 64;
      while (size < 2 * most) size *= 2;
      slots_.assign(size, Slot{});
      stamp_ = 0;
    }
    if (++stamp_ == 0) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
      stamp_ = 1;
    }
    for (std::uint32_t i = 0; i < beam_.size(); ++i) add_codes(i, beam_[i], target);
  }

  // All fifteen codes from a state (0 and 8 are one).
  void add_codes(std::uint32_t i, const Node& node, std::int32_t target) {
    const StepRow& row = step_rows[static_cast<std::size_t>(node.step_index)];
    for (unsigned code = 0; code < 16; ++code) {
      if (code == 8) continue;
      const std::int32_t d = row.difference[code & 7];
      const std::int32_t value =
          code & 8 ? std::max(node.predictor - d, sample_min) : std::min(node.predictor + d, sample_max);
      const std::int64_t e = target - value;
      add_child(i, code, value, row.next_index[code & 7], node.cost + static_cast<std::uint64_t>(e * e));
    }
  }

  // The cost so far plus the greedy choice's error on the next samples.
  std::uint64_t rank(const Node& node, std::size_t j) const {
    std::uint64_t total = node.cost;
    TableState state = to_table_state({node.predictor, node.step_index}, nearest_code_tables);
    const std::size_t last = std::min<std::size_t>(end_, j + 1 + config_.lookahead);
    for (std::size_t k = j + 1; k < last; ++k) {
      const std::int32_t target = samples_[k + 1];
      table_nearest_code(target, state, nearest_code_tables);
      const std::int64_t error = target - state.predictor;
      total += static_cast<std::uint64_t>(error * error);
    }
    return total;
  }

  void select(std::size_t j) {
    for (Child& child : children_) child.node.rank = rank(child.node, j);
    const bool exhaustive = j - first_ < config_.exact_codes;
    if (!exhaustive && children_.size() > config_.width) {
      // A strict order over every child, so that ties in rank are settled
      // the same way by every standard library, and the bytes with them.
      const auto before = [](const Child& a, const Child& b) {
        return std::tie(a.node.rank, a.node.predictor, a.node.step_index, a.parent, a.code) <
               std::tie(b.node.rank, b.node.predictor, b.node.step_index, b.parent, b.code);
      };
      std::partial_sort(children_.begin(), children_.begin() + static_cast<std::ptrdiff_t>(config_.width),
                        children_.end(), before);
      children_.resize(config_.width);
    }
    beam_.resize(children_.size());
    std::vector<Link>& row = links(j);
    row.resize(children_.size());
    for (std::size_t k = 0; k < children_.size(); ++k) {
      beam_[k] = children_[k].node;
      row[k] = {children_[k].parent, children_[k].node.predictor, children_[k].code};
    }
  }

  // Hands out codes up to (not including) `until` along the best path, and
  // drops every kept state whose path does not run through it there.
  template <class Emit>
  void commit(std::size_t j, std::size_t until, Emit& emit) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < beam_.size(); ++k) {
      if (beam_[k].rank < beam_[best].rank) best = k;
    }
    // Where each kept state's path stands at code until - 1.
    back_.resize(beam_.size());
    for (std::size_t k = 0; k < beam_.size(); ++k) back_[k] = static_cast<std::uint32_t>(k);
    for (std::size_t step = j; step >= until; --step) {
      const std::vector<Link>& row = links(step);
      for (std::uint32_t& index : back_) index = row[index].parent;
    }
    const std::uint32_t ancestor = back_[best];
    hand_out(until - 1, ancestor, until, emit);
    std::vector<Link>& last = links(j);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < beam_.size(); ++k) {
      if (back_[k] != ancestor) continue;
      beam_[kept] = beam_[k];
      last[kept] = last[k];
      ++kept;
    }
    beam_.resize(kept);
    last.resize(kept);
  }

  // Codes committed_ .. until - 1 of the path through node `index` at code
  // `at`, in order.
  template <class Emit>
  void hand_out(std::size_t at, std::size_t index, std::size_t until, Emit& emit) {
    path_.resize(until - committed_);
    for (std::size_t step = at + 1; step-- > committed_;) {
      const Link& link = links(step)[index];
      if (step < until) path_[step - committed_] = link;
      index = link.parent;
    }
    for (std::size_t k = committed_; k < until; ++k) {
      emit(k, static_cast<unsigned>(path_[k - committed_].code), path_[k - committed_].value);
    }
    committed_ = until;
  }

  BeamConfig config_;
  std::span<const std::int16_t> samples_;
  std::size_t first_ = 0;
  std::size_t end_ = 0;
  std::size_t committed_ = 0;
  std::vector<Node> beam_;
  std::vector<Child> children_;
  std::vector<Slot> slots_;
  std::uint32_t stamp_ = 0;
  std::vector<std::vector<Link>> ring_;
  std::vector<std::uint32_t> back_;
  std::vector<Link> path_;
};

}  // namespace adp
