#include "adp/encoder.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "adp/code_search.hpp"
#include "adp/pcm.hpp"

namespace adp {
namespace {

constexpr std::size_t lanes = 4;
constexpr std::size_t min_segment_codes = 1 << 15;
// Several groups of segments for each thread, so that a thread that is held
// up does not hold up the end.
constexpr std::size_t groups_per_thread = 4;

// Code j is chosen for sample j + 1. Runs start at even codes and hold an
// even number of them, so that they write whole bytes.
class Kernel {
 public:
  Kernel(const std::uint8_t* pcm, std::uint8_t* block) : pcm_(pcm), block_(block), tables_(search_tables()) {}

  TableState encode(std::size_t first, std::size_t count, TableState state) const {
    const std::uint8_t* in = pcm_ + 2 * (first + 1);
    std::uint8_t* out = block_ + first / 2;
    for (std::size_t j = 0; j < count; j += 2) encode_pair(in + 2 * j, out + j / 2, state);
    return state;
  }

  // The same `count` codes from each of the `lanes` runs, interleaved. The
  // lanes are spelled out (a fold over their indices) so that every state
  // stays in registers.
  void encode_lockstep(const std::size_t* first, std::size_t count, TableState* states) const {
    encode_lockstep(first, count, states, std::make_index_sequence<lanes>{});
  }
  TableState advance(std::size_t first, std::size_t count, TableState state) const {
    for (std::size_t j = first; j < first + count; ++j) table_search(sample_at(pcm_, j + 1), state, tables_);
    return state;
  }

  TableState to_table(const EncoderState& state) const { return to_table_state(state, tables_); }
  std::int32_t sample(std::size_t index) const { return sample_at(pcm_, index); }

 private:
  template <std::size_t... L>
  void encode_lockstep(const std::size_t* first, std::size_t count, TableState* states,
                       std::index_sequence<L...>) const {
    TableState state[] = {states[L]...};
    const std::uint8_t* const in[] = {(pcm_ + 2 * (first[L] + 1))...};
    std::uint8_t* const out[] = {(block_ + first[L] / 2)...};
    for (std::size_t j = 0; j < count; j += 2) {
      (encode_pair(in[L] + 2 * j, out[L] + j / 2, state[L]), ...);
    }
    ((states[L] = state[L]), ...);
  }

  void encode_pair(const std::uint8_t* in, std::uint8_t* out, TableState& state) const {
    const unsigned high = table_search(sample_at(in, 0), state, tables_);
    const unsigned low = table_search(sample_at(in, 1), state, tables_);
    *out = static_cast<std::uint8_t>((high << 4) | low);
  }

  const std::uint8_t* pcm_;
  std::uint8_t* block_;
  const SearchTables& tables_;
};

bool same_state(const TableState& a, const TableState& b) { return a.predictor == b.predictor && a.row == b.row; }

struct Segment {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<TableState> kept;  // the state before codes begin, begin + C, ...
  TableState end_state{};
};

class SegmentEncoder {
 public:
  SegmentEncoder(const Kernel& kernel, const EncodeOptions& options, TableState initial)
      : kernel_(kernel), options_(options), initial_(initial) {}

  void encode_group(Segment* group, std::size_t count) const {
    TableState state[lanes];
    std::size_t first[lanes];
    std::size_t longest = 0;
    for (std::size_t l = 0; l < count; ++l) {
      state[l] = start_state(group[l]);
      longest = std::max(longest, group[l].end - group[l].begin);
      group[l].kept.reserve((group[l].end - group[l].begin) / options_.checkpoint_codes + 1);
    }
    const std::size_t step = options_.checkpoint_codes;
    for (std::size_t at = 0; at < longest; at += step) {
      std::size_t codes[lanes];
      bool lockstep = count == lanes;
      for (std::size_t l = 0; l < count; ++l) {
        const std::size_t length = group[l].end - group[l].begin;
        codes[l] = at < length ? std::min(step, length - at) : 0;
        if (codes[l] > 0) group[l].kept.push_back(state[l]);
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

  // Encodes `segment` again from the true state `state` until that meets a
  // kept state; returns the true state at the segment's end.
  TableState resync(const Segment& segment, TableState state, EncodeStats& stats) const {
    const std::size_t step = options_.checkpoint_codes;
    std::size_t kept = 0;
    for (std::size_t at = segment.begin; at < segment.end; at += step, ++kept) {
      if (same_state(segment.kept[kept], state)) return segment.end_state;
      const std::size_t count = std::min(step, segment.end - at);
      state = kernel_.encode(at, count, state);
      stats.recoded_codes += count;
    }
    return state;
  }

 private:
  TableState start_state(const Segment& segment) const {
    if (segment.begin == 0) return initial_;
    const std::size_t warmup_start =
        segment.begin > options_.warmup_codes ? segment.begin - options_.warmup_codes : 0;
    if (warmup_start == 0) return kernel_.advance(0, segment.begin, initial_);
    // Before code j the predictor has been tracking sample j: the best guess.
    const TableState guess = kernel_.to_table({kernel_.sample(warmup_start), 0});
    return kernel_.advance(warmup_start, segment.begin - warmup_start, guess);
  }

  const Kernel& kernel_;
  const EncodeOptions& options_;
  TableState initial_;
};

std::size_t segment_length(std::size_t codes, unsigned threads, const EncodeOptions& options) {
  std::size_t length = options.segment_codes;
  if (length == 0) {
    const std::size_t parts = threads == 1 ? lanes : static_cast<std::size_t>(threads) * lanes * groups_per_thread;
    length = std::max((codes + parts - 1) / parts, min_segment_codes);
  }
  return std::max<std::size_t>(2, length + length % 2);
}

}  // namespace

unsigned encoder_threads(std::uint64_t sample_count, unsigned processors) {
  constexpr std::uint64_t samples_per_thread = 22050;  // about a second of audio
  const std::uint64_t useful = sample_count / samples_per_thread;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(useful, 1, std::max(processors, 1u)));
}

EncodeStats encode_pcm(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> block,
                       const EncodeOptions& options) {
  EncodeStats stats;
  const std::size_t codes = 2 * block.size();
  if (codes == 0) return stats;
  const Kernel kernel(pcm.data(), block.data());
  const TableState initial = kernel.to_table({sample_at(pcm.data(), 0), 0});
  const unsigned threads = std::max(options.threads, 1u);
  const std::size_t length = segment_length(codes, threads, options);
  if (length >= codes) {
    kernel.encode(0, codes, initial);
    stats.segments = 1;
    return stats;
  }

  EncodeOptions effective = options;
  effective.checkpoint_codes = std::max<std::size_t>(2, options.checkpoint_codes + options.checkpoint_codes % 2);
  std::vector<Segment> segments((codes + length - 1) / length);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    segments[i].begin = i * length;
    segments[i].end = std::min(codes, (i + 1) * length);
  }
  stats.segments = segments.size();

  const SegmentEncoder encoder(kernel, effective, initial);
  const std::size_t groups = (segments.size() + lanes - 1) / lanes;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t g = next++; g < groups; g = next++) {
      const std::size_t first = g * lanes;
      encoder.encode_group(&segments[first], std::min(lanes, segments.size() - first));
    }
  };
  std::vector<std::thread> pool;
  const std::size_t helpers = std::min<std::size_t>(threads, groups) - 1;
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads, same bytes
    }
  }
  work();
  for (std::thread& thread : pool) thread.join();

  TableState truth = segments[0].end_state;
  for (std::size_t i = 1; i < segments.size(); ++i) truth = encoder.resync(segments[i], truth, stats);
  return stats;
}

}  // namespace adp
