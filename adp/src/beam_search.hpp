// The search over paths of codes for one stretch of a signal: a beam of
// decoder states carried from sample to sample (see search_encoder.hpp).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "reconstruct.hpp"
#include "adp/adp.hpp"
#include "cache_lines.hpp"
#include "nearest_code.hpp"
#include "noise_shaping.hpp"

namespace adp {

// The default level's search; beam_config gives each level's.
struct BeamConfig {
  std::size_t width = 6;   // states kept after each sample
  unsigned lookahead = 3;  // samples ahead, scored by the greedy choice from the state
  // The look-ahead's errors weigh 1/2, 1/4, 1/8 ... of the path's own
  // (rounded down), else as much.
  bool halving_lookahead = true;
  // Codes tried from a state: those whose values lie nearest the sample
  // (15: every code), and every code before an edge (see add_nearest).
  unsigned candidates = 3;
  std::size_t exact_codes = 0;  // the first codes of a run keep every state: an exhaustive search
  std::size_t delay = 1024;     // codes are handed out at most this far behind
  std::size_t commit_every = 512;
  // Only equal states merge, not those all but equal: for the very wide
  // reference beam of bench/search_levels' `limit`, not for a level.
  bool merge_exactly = false;
  bool shaped = false;  // paths scored by their weighted error (noise_shaping.hpp)
};

// Measured on real recordings against a very wide beam (bench/
// search_levels.sh, `limit`): the width of the beam pays; a look-ahead of
// three samples ranks the states best when each sample further out weighs
// half as much (a guess further out is worth less; of the weights tried,
// full, one for all and halving, halving came nearest the best path at
// every width); and the codes nearest the sample are the ones worth trying but
// before an edge, where the gain comes from a large code while the greedy
// one is still small. --best keeps more than twice the states, and every
// state for its first codes.
inline BeamConfig beam_config(SearchLevel level) {
  BeamConfig config;
  if (level == SearchLevel::best) {
    config.width = 14;
    config.exact_codes = 4;
  }
  // The weights, not the width, make the shaped level's figures: 12 states
  // instead of 8 lowered its noise-to-mask ratio by less than a tenth of a
  // dB, at 1.5x the time.
  if (level == SearchLevel::shaped) {
    config.width = 8;
    config.lookahead = 2;
    config.halving_lookahead = false;
    config.candidates = 4;
    config.exact_codes = 4;
    config.shaped = true;
  }
  return config;
}

// Two states of one step index whose predictors agree but for less than
// 1/128 of the step are as good as one (their values lie 1/16 of the step
// apart): the search keeps the cheaper of them, and the beam's places go to
// states that differ. The shift per step index that puts them in one bucket.
inline constexpr std::array<int, 89> merge_shifts = [] {
  std::array<int, 89> shifts{};
  for (std::size_t index = 0; index < shifts.size(); ++index) {
    shifts[index] = std::max(0, static_cast<int>(std::bit_width(static_cast<unsigned>(step_table[index]))) - 8);
  }
  return shifts;
}();

// What a state carries of its path's past for the weights: the errors
// before it (PastShaping) in the shaped search, nothing in the others.
struct NoPast {
  NoPast then(std::int32_t, std::int32_t) const { return {}; }
};
template <bool shaped>
using PastErrors = std::conditional_t<shaped, PastShaping, NoPast>;

// One object serves search after search: its buffers keep what they have
// grown to, so that a search allocates nothing once they are large enough
// (a heap that serialises threads, as Windows' does, would otherwise hold
// every worker up on millions of small allocations).
template <bool shaped>
class BeamSearchOf {
 public:
  // The stretch and the configuration of the next run; `origin` is the
  // index of samples[0] in the whole signal.
  void prepare(const BeamConfig& config, std::span<const std::int16_t> samples,
               [[maybe_unused]] std::size_t origin = 0) {
    config_ = config;
    samples_ = samples;
    if constexpr (shaped) filters_.analyse(samples, origin);
    ring_.resize(config.delay + config.commit_every + 2);
    // Room for a beam in every row at once, rather than row by row as they
    // grow (wider rows, of the exhaustive first codes, grow as they must).
    for (LineVector<Link>& row : ring_) row.reserve(config.width);
  }

  // Searches codes first .. first + count - 1 (code j for sample j + 1) from
  // `start`, and hands each to emit(j, code, value) in order, `value` being
  // what the search took the code to decode to. Returns the squared error of
  // the path handed out (weighted, for the shaped search).
  template <class Emit>
  std::uint64_t run(std::size_t first, std::size_t count, CodecState start, Emit&& emit) {
    first_ = first;
    end_ = first + count;
    beam_.assign(1, Node{start.predictor, start.step_index, 0, 0, {}});
    beam_ahead_.assign(1, Ahead{});
    committed_ = first;
    handed_out_state_ = start;
    for (std::size_t j = first; j < end_; ++j) {
      step(j);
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
    [[no_unique_address]] PastErrors<shaped> past;
  };
  // A state's look-ahead as far as it went: the greedy choice's codes and
  // squared errors and the state it ends in (kept beside the states, not in
  // them: the states are copied far more often). Its first code is the
  // state's nearest code, and that code's child is where the look-ahead went
  // first: the child's own look-ahead is this one from the second step on,
  // and one step more (about a tenth of the search's time).
  static constexpr unsigned most_handed_on = 4;
  struct Ahead {
    std::array<std::uint32_t, most_handed_on> errors{};
    std::array<std::uint8_t, most_handed_on> codes{};
    std::int32_t predictor = 0;
    std::uint8_t step_index = 0;
    std::uint8_t steps = 0;  // 0 where it stopped short
  };
  struct Child {
    Node node;
    std::uint32_t parent;
    std::uint8_t code;
    bool kept;  // among the `width` first so far
    // Its rank is whole; else only the part of it that put it past the
    // last kept child (see rank), and never to be kept as it is.
    bool whole;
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

  LineVector<Link>& links(std::size_t j) { return ring_[j % ring_.size()]; }

  // The children of every kept state for code j's sample, and the `width`
  // of them first in the order of `before`, in one pass. Children that
  // reach the same state are merged, the cheaper kept. A child whose cost
  // alone passes the last of those kept so far cannot be among them (its
  // rank adds the look-ahead to the cost, and that last only improves): it
  // is dropped before anything more is done for it.
  void step(std::size_t j) {
    exhaustive_ = j - first_ < config_.exact_codes;
    children_.clear();
    child_ahead_.clear();
    kept_.clear();
    threshold_ = std::numeric_limits<std::uint64_t>::max();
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
    // The largest sample-to-sample jump in the next four samples.
    std::int32_t jump = 0;
    for (std::size_t k = j + 1; k < std::min(end_, j + 5); ++k) {
      jump = std::max(jump, std::abs(samples_[k + 1] - samples_[k]));
    }
    // Each state's nearest code first, then the others: the nearest codes'
    // children are the likeliest to be kept, and with them known, more of
    // the others are ruled out by their cost alone.
    windows_.resize(beam_.size());
    for (std::uint32_t i = 0; i < beam_.size(); ++i) windows_[i] = add_nearest(i, beam_[i], beam_ahead_[i], jump, j);
    for (std::uint32_t i = 0; i < beam_.size(); ++i) add_others(i, beam_[i], windows_[i], j);
    if (exhaustive_) {
      kept_.resize(children_.size());
      for (std::uint32_t k = 0; k < children_.size(); ++k) kept_[k] = k;
    }
    beam_.resize(kept_.size());
    beam_ahead_.resize(kept_.size());
    LineVector<Link>& row = links(j);
    row.resize(kept_.size());
    for (std::size_t k = 0; k < kept_.size(); ++k) {
      const Child& child = children_[kept_[k]];
      beam_[k] = child.node;
      beam_ahead_[k] = child_ahead_[kept_[k]];
      row[k] = {child.parent, child.node.predictor, child.code};
    }
  }

  void offer(std::uint32_t parent, unsigned code, std::int32_t value, std::int32_t step_index, std::uint64_t cost,
             const PastErrors<shaped>& past, std::size_t j, const Ahead* parents_ahead) {
    const int shift = exhaustive_ || config_.merge_exactly ? 0 : merge_shifts[static_cast<std::size_t>(step_index)];
    const std::int32_t bucket = (value + 32768) >> shift;
    const auto key = static_cast<std::uint32_t>(bucket * 89 + step_index);
    std::size_t slot = (key * 2654435761u) & (slots_.size() - 1);
    while (slots_[slot].stamp == stamp_) {
      const std::uint32_t k = slots_[slot].child;
      Child& other = children_[k];
      if (((other.node.predictor + 32768) >> shift) == bucket && other.node.step_index == step_index) {
        if (cost >= other.node.cost) return;
        // The same state (and no weights that its past changes): the same look-ahead.
        if (other.node.predictor == value && other.whole && !shaped) {
          other.node.rank -= other.node.cost - cost;
        } else {
          other.node.predictor = value;
          other.node.past = past;
          other.node.rank =
              rank(Node{value, step_index, cost, 0, past}, j, &other.whole, parents_ahead, child_ahead_[k]);
        }
        other.node.cost = cost;
        other.parent = parent;
        other.code = static_cast<std::uint8_t>(code);
        if (other.kept) {
          kept_.erase(std::find(kept_.begin(), kept_.end(), k));
          threshold_ = std::numeric_limits<std::uint64_t>::max();
        }
        keep(k);
        return;
      }
      slot = (slot + 1) & (slots_.size() - 1);
    }
    const auto k = static_cast<std::uint32_t>(children_.size());
    slots_[slot] = {stamp_, k};
    Node node{value, step_index, cost, 0, past};
    bool whole = true;
    child_ahead_.emplace_back();
    node.rank = rank(node, j, &whole, parents_ahead, child_ahead_.back());
    children_.push_back(Child{node, parent, static_cast<std::uint8_t>(code), false, whole});
    keep(k);
  }

  // Child k among the kept, in order, if it is before the last of them.
  void keep(std::uint32_t k) {
    Child& child = children_[k];
    child.kept = false;
    if (exhaustive_) return;
    std::size_t at = kept_.size();
    if (at == config_.width) {
      if (!before(child, children_[kept_.back()])) return;
      children_[kept_.back()].kept = false;
      --at;
    } else {
      kept_.push_back(k);
    }
    // Insertion: the later ones move up a place.
    for (; at > 0 && before(child, children_[kept_[at - 1]]); --at) kept_[at] = kept_[at - 1];
    kept_[at] = k;
    child.kept = true;
    if (kept_.size() == config_.width) threshold_ = children_[kept_.back()].node.rank;
  }

  // A state's candidate codes: the `candidates` whose values lie nearest the
  // sample, or all fifteen (0 and 8 are one) before an edge: where the
  // signal jumps by more than magnitude 5 of the state's step in the next
  // samples, or the nearest code is of magnitude 5 or more. By their values:
  // positions -7 .. 7, the nearest one (the greedy choice) and those from
  // `low` to `high`; none where the state is ruled out.
  struct Window {
    std::int32_t target;  // the sample, or with weights what the state's past makes of it
    int nearest, low, high;
    bool open;
  };

  static std::int32_t value_at(const Node& node, const StepRow& row, int position) {
    return position >= 0 ? std::min(node.predictor + row.difference[position], sample_max)
                         : std::max(node.predictor - row.difference[-position], sample_min);
  }

  // Offers the child at `position`; false where its cost alone rules it
  // out, and with it every position further out on that side, whose values
  // lie further from the sample.
  // `parents_ahead` only for the nearest code's child (see Ahead).
  bool add(std::uint32_t i, const Node& node, const StepRow& row, std::int32_t target, int position, std::size_t j,
           const Ahead* parents_ahead = nullptr) {
    const std::int32_t value = value_at(node, row, position);
    const unsigned magnitude = static_cast<unsigned>(std::abs(position));
    const std::int64_t e = target - value;
    const std::uint64_t cost = node.cost + static_cast<std::uint64_t>(e * e);
    if (ruled_out(cost)) return false;
    offer(i, position >= 0 ? magnitude : 8 + magnitude, value, row.next_index[magnitude], cost,
          node.past.then(samples_[j + 1] - value, static_cast<std::int32_t>(e)), j, parents_ahead);
    return true;
  }

  // Offers the state's child by its nearest code, and gives its window.
  Window add_nearest(std::uint32_t i, const Node& node, const Ahead& ahead, std::int32_t jump, std::size_t j) {
    if (ruled_out(node.cost)) return {0, 0, 0, 0, false};
    const std::int32_t target = target_of(samples_[j + 1], j + 1, node.past);
    const StepRow& row = step_rows[static_cast<std::size_t>(node.step_index)];
    // The greedy choice, which the state's own look-ahead made first.
    unsigned code = ahead.codes[0];
    if (ahead.steps == 0) {
      TableState greedy = to_table_state({node.predictor, node.step_index}, nearest_code_tables);
      code = table_nearest_code(target, greedy, nearest_code_tables);
    }
    const int nearest = code & 8 ? -static_cast<int>(code & 7) : static_cast<int>(code & 7);
    int low = -7, high = 7;
    if (config_.candidates < 15 && jump <= row.difference[5] && std::abs(nearest) < 5) {
      const int count = static_cast<int>(config_.candidates);
      low = std::clamp(nearest - (target >= value_at(node, row, nearest) ? (count - 1) / 2 : count / 2), -7, 8 - count);
      high = low + count - 1;
    }
    return {target, nearest, low, high, add(i, node, row, target, nearest, j, &ahead)};
  }

  // The rest of the window, outwards from the nearest position.
  void add_others(std::uint32_t i, const Node& node, const Window& window, std::size_t j) {
    if (!window.open) return;
    const std::int32_t target = window.target;
    const StepRow& row = step_rows[static_cast<std::size_t>(node.step_index)];
    bool up = true, down = true;
    for (int distance = 1;
         (up && window.nearest + distance <= window.high) || (down && window.nearest - distance >= window.low);
         ++distance) {
      if (up && window.nearest + distance <= window.high) up = add(i, node, row, target, window.nearest + distance, j);
      if (down && window.nearest - distance >= window.low)
        down = add(i, node, row, target, window.nearest - distance, j);
    }
  }

  // What a path is scored against at samples_[index], `sample`: the sample,
  // or with weights the sample moved by what the path's past errors add to
  // the weighted error (within twice the range, which no decoding leaves).
  std::int32_t target_of(std::int32_t sample, std::size_t index, const PastErrors<shaped>& past) const {
    if constexpr (shaped) {
      return static_cast<std::int32_t>(
          std::clamp<std::int64_t>(sample + weighted_feedback(filters_.at(index), past), -65536, 65535));
    } else {
      return sample;
    }
  }

  // Whether a child of this cost cannot be among the kept (see step).
  bool ruled_out(std::uint64_t cost) const { return cost > threshold_; }

  // The cost so far plus the greedy choice's error on the next samples,
  // kept in `ahead`. Once past the last kept child's rank it stops (`whole`
  // false): such a child cannot be kept.
  std::uint64_t rank(const Node& node, std::size_t j, bool* whole, const Ahead* parents_ahead, Ahead& ahead) const {
    std::uint64_t total = node.cost;
    const auto steps = static_cast<unsigned>(std::min<std::size_t>(end_, j + 1 + config_.lookahead) - (j + 1));
    const auto weighed = [&](std::uint64_t squared, unsigned step) {
      return squared >> (config_.halving_lookahead ? step : 0);
    };
    *whole = true;
    ahead.steps = 0;
    unsigned step = 1;
    TableState state = to_table_state({node.predictor, node.step_index}, nearest_code_tables);
    PastErrors<shaped> past = node.past;
    if (!shaped && parents_ahead && parents_ahead->steps == steps && steps > 0 && steps <= most_handed_on) {
      for (; step < steps; ++step) {
        if (total > threshold_) {
          *whole = false;
          return total;
        }
        ahead.errors[step - 1] = parents_ahead->errors[step];
        ahead.codes[step - 1] = parents_ahead->codes[step];
        total += weighed(parents_ahead->errors[step], step);
      }
      state = to_table_state({parents_ahead->predictor, parents_ahead->step_index}, nearest_code_tables);
    }
    for (; step <= steps; ++step) {
      if (total > threshold_) {
        *whole = false;
        return total;
      }
      const std::size_t k = j + step;
      const std::int32_t target = target_of(samples_[k + 1], k + 1, past);
      const unsigned code = table_nearest_code(target, state, nearest_code_tables);
      const std::int64_t error = target - state.predictor;
      const auto squared = static_cast<std::uint64_t>(error * error);
      if (step <= most_handed_on) {
        ahead.errors[step - 1] = static_cast<std::uint32_t>(squared);
        ahead.codes[step - 1] = static_cast<std::uint8_t>(code);
      }
      total += weighed(squared, step);
      past = past.then(samples_[k + 1] - state.predictor, static_cast<std::int32_t>(error));
    }
    ahead.predictor = state.predictor;
    ahead.step_index = static_cast<std::uint8_t>(nearest_code_tables.step_index(state.row));
    ahead.steps = static_cast<std::uint8_t>(steps);
    return total;
  }

  // A strict order over every child, so that ties in rank are settled the
  // same way by every standard library, and the bytes with them.
  static bool before(const Child& a, const Child& b) {
    return std::tie(a.node.rank, a.node.predictor, a.node.step_index, a.parent, a.code) <
           std::tie(b.node.rank, b.node.predictor, b.node.step_index, b.parent, b.code);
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
      const LineVector<Link>& row = links(step);
      for (std::uint32_t& index : back_) index = row[index].parent;
    }
    const std::uint32_t ancestor = back_[best];
    hand_out(until - 1, ancestor, until, emit);
    LineVector<Link>& last = links(j);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < beam_.size(); ++k) {
      if (back_[k] != ancestor) continue;
      beam_[kept] = beam_[k];
      beam_ahead_[kept] = beam_ahead_[k];
      last[kept] = last[k];
      ++kept;
    }
    beam_.resize(kept);
    beam_ahead_.resize(kept);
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
      const unsigned code = lowest_alike(handed_out_state_, path_[k - committed_].code);
      handed_out_state_ = decode_step(handed_out_state_, code);
      emit(k, code, path_[k - committed_].value);
    }
    committed_ = until;
  }

  // The lowest code that takes `state` where `code` does (the same value, the
  // same next step index): the one the greedy choice keeps through its ties.
  // Every level hands out that one, so that a code for which a lower one
  // would do marks a reading as wrong (the layout guess). The search itself
  // may reach a state by either; which it kept changes nothing else.
  static unsigned lowest_alike(CodecState state, unsigned code) {
    const unsigned magnitude = code & 7, sign = code & 8;
    const CodecState next = decode_step(state, code);
    // Magnitudes from 4 up each move the index their own way, unless it is
    // clamped at the top; those below 4 all lower it by one, as code 0 does.
    if (magnitude >= 4 && next.step_index != max_step_index) return code;
    if (magnitude < 4 && next.predictor == state.predictor) return 0;
    // Of one sign, values only move further out as the magnitude grows: the
    // alike ones are the run just below.
    unsigned lowest = magnitude;
    while (lowest > 0 && decode_step(state, sign | (lowest - 1)) == next) --lowest;
    return sign | lowest;
  }

  BeamConfig config_;
  std::span<const std::int16_t> samples_;
  [[no_unique_address]] std::conditional_t<shaped, ShapingFilters, std::monostate> filters_;
  std::size_t first_ = 0;
  std::size_t end_ = 0;
  std::size_t committed_ = 0;
  CodecState handed_out_state_;  // the decoder's state after the codes handed out
  LineVector<Node> beam_;
  LineVector<Child> children_;
  LineVector<Ahead> child_ahead_;  // beside children_
  LineVector<Ahead> beam_ahead_;   // beside beam_
  LineVector<std::uint32_t> kept_;
  LineVector<Window> windows_;
  // The rank of the last kept child once there are `width` of them; else
  // (and in an exhaustive step) the largest value.
  std::uint64_t threshold_ = std::numeric_limits<std::uint64_t>::max();
  bool exhaustive_ = false;
  LineVector<Slot> slots_;
  std::uint32_t stamp_ = 0;
  LineVector<LineVector<Link>> ring_;
  LineVector<std::uint32_t> back_;
  LineVector<Link> path_;
};

// Either search, by the configuration's `shaped`; each keeps its buffers.
class alignas(cache_line) BeamSearch {
 public:
  void prepare(const BeamConfig& config, std::span<const std::int16_t> samples, std::size_t origin = 0) {
    shaped_ = config.shaped;
    if (shaped_) {
      weighted_.prepare(config, samples, origin);
    } else {
      plain_.prepare(config, samples, origin);
    }
  }
  template <class Emit>
  std::uint64_t run(std::size_t first, std::size_t count, CodecState start, Emit&& emit) {
    return shaped_ ? weighted_.run(first, count, start, emit) : plain_.run(first, count, start, emit);
  }

 private:
  bool shaped_ = false;
  BeamSearchOf<false> plain_;
  BeamSearchOf<true> weighted_;
};

}  // namespace adp
