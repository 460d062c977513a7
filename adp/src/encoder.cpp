#include "adp/encoder.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <exception>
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
  Kernel(const std::uint8_t* pcm, std::uint8_t* block) : pcm_(pcm), block_(block) {}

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
    for (std::size_t j = first; j < first + count; ++j) table_search(sample_at(pcm_, j + 1), state, search_tables);
    return state;
  }

  TableState to_table(const EncoderState& state) const { return to_table_state(state, search_tables); }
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
    const unsigned high = table_search(sample_at(in, 0), state, search_tables);
    const unsigned low = table_search(sample_at(in, 1), state, search_tables);
    *out = static_cast<std::uint8_t>((high << 4) | low);
  }

  const std::uint8_t* pcm_;
  std::uint8_t* block_;
};

bool same_state(const TableState& a, const TableState& b) { return a.predictor == b.predictor && a.row == b.row; }

// The input as it arrives: fixed pieces, each read once, by whichever
// thread needs it first; others that need it meanwhile wait for it.
class LazyInput {
 public:
  LazyInput(std::size_t size, const FillPcm* fill)
      : size_(size), fill_(fill), pieces_(fill ? (size + piece - 1) / piece : 0) {}

  // Makes bytes [begin, end) available; false if a read has failed.
  bool ensure(std::size_t begin, std::size_t end) {
    if (fill_ == nullptr) return true;
    end = std::min(end, size_);
    for (std::size_t k = begin / piece; k * piece < end; ++k) {
      if (!ensure_piece(k)) return false;
    }
    return true;
  }

  bool ensure_all() { return ensure(0, size_); }
  bool failed() const { return failed_.load(); }

 private:
  static constexpr std::size_t piece = std::size_t{4} << 20;
  enum : std::uint8_t { unread, reading, done, lost };

  bool ensure_piece(std::size_t k) {
    std::uint8_t state = pieces_[k].load();
    if (state == unread && pieces_[k].compare_exchange_strong(state, reading)) {
      const std::size_t offset = k * piece;
      const bool read = (*fill_)(offset, std::min(piece, size_ - offset));
      if (!read) failed_ = true;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        pieces_[k] = read ? done : lost;
      }
      arrived_.notify_all();
      return read;
    }
    if (state == reading) {
      std::unique_lock<std::mutex> lock(mutex_);
      arrived_.wait(lock, [&] { return pieces_[k].load() != reading; });
      state = pieces_[k].load();
    }
    return state == done;
  }

  std::size_t size_;
  const FillPcm* fill_;
  std::vector<std::atomic<std::uint8_t>> pieces_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
};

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

  // The code range a group's encoding reads, warm-up included.
  std::pair<std::size_t, std::size_t> reach(const Segment* group, std::size_t count) const {
    const std::size_t begin = group[0].begin;
    return {begin > options_.warmup_codes ? begin - options_.warmup_codes : 0, group[count - 1].end};
  }

  void encode_group(Segment* group, std::size_t count) const {
    TableState state[lanes];
    std::size_t first[lanes];
    std::size_t longest = 0;
    for (std::size_t l = 0; l < count; ++l) {
      state[l] = start_state(group[l]);
      longest = std::max(longest, group[l].end - group[l].begin);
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
    const std::size_t warmup_start = reach(&segment, 1).first;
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

namespace {

bool encode(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> block, const EncodeOptions& options,
            const FillPcm* fill, EncodeStats& stats) {
  LazyInput input(pcm.size(), fill);
  const std::size_t codes = 2 * block.size();
  if (codes == 0) return input.ensure_all();
  // Code j reads sample j + 1, bytes 2j + 2 and 2j + 3.
  auto bytes_for = [](std::size_t first_code, std::size_t end_code) {
    return std::pair<std::size_t, std::size_t>{2 * first_code, 2 * end_code + 2};
  };
  if (!input.ensure(0, 2)) return false;
  const Kernel kernel(pcm.data(), block.data());
  const TableState initial = kernel.to_table({sample_at(pcm.data(), 0), 0});
  const unsigned threads = std::max(options.threads, 1u);
  const std::size_t length = segment_length(codes, threads, options);
  if (length >= codes) {
    if (!input.ensure_all()) return false;
    kernel.encode(0, codes, initial);
    stats.segments = 1;
    return true;
  }

  EncodeOptions effective = options;
  effective.checkpoint_codes = std::max<std::size_t>(2, options.checkpoint_codes + options.checkpoint_codes % 2);
  // Everything the threads keep is allocated here, so that no thread can run
  // out of memory; without it, one run gives the same bytes.
  std::vector<Segment> segments;
  try {
    segments.resize((codes + length - 1) / length);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      segments[i].begin = i * length;
      segments[i].end = std::min(codes, (i + 1) * length);
      segments[i].kept.reserve((segments[i].end - segments[i].begin) / effective.checkpoint_codes + 1);
    }
  } catch (const std::bad_alloc&) {
    if (!input.ensure_all()) return false;
    kernel.encode(0, codes, initial);
    stats.segments = 1;
    return true;
  }
  stats.segments = segments.size();

  const SegmentEncoder encoder(kernel, effective, initial);
  const std::size_t groups = (segments.size() + lanes - 1) / lanes;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t g = next++; g < groups && !input.failed(); g = next++) {
      Segment* group = &segments[g * lanes];
      const std::size_t count = std::min(lanes, segments.size() - g * lanes);
      const auto [first, end] = encoder.reach(group, count);
      const auto [begin_byte, end_byte] = bytes_for(first, end);
      if (!input.ensure(begin_byte, end_byte)) return;
      encoder.encode_group(group, count);
    }
  };
  std::vector<std::thread> pool;
  const std::size_t helpers = std::min<std::size_t>(threads, groups) - 1;
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::exception&) {
      break;  // no thread to be had: fewer threads, same bytes
    }
  }
  work();
  for (std::thread& thread : pool) thread.join();
  // The rest: the last sample, whose code is dropped, and an odd byte.
  if (!input.ensure_all()) return false;

  TableState truth = segments[0].end_state;
  for (std::size_t i = 1; i < segments.size(); ++i) truth = encoder.resync(segments[i], truth, stats);
  return true;
}

}  // namespace

EncodeStats encode_pcm(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> block,
                       const EncodeOptions& options) {
  EncodeStats stats;
  encode(pcm, block, options, nullptr, stats);
  return stats;
}

bool encode_pcm(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> block, const EncodeOptions& options,
                const FillPcm& fill, EncodeStats* stats) {
  EncodeStats ignored;
  return encode(pcm, block, options, &fill, stats ? *stats : ignored);
}

}  // namespace adp
