#include "adp/decoder.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>
#include <climits>
#include <exception>
#include <thread>
#include <vector>

#include "adp/code_search.hpp"
#include "adp/reconstruct.hpp"

namespace adp {
namespace {

// x -> min(max(x + add, low), high). Both decoder steps are of this form: the
// step index moves by index_table[code] within 0..88, the predictor by the
// code's difference within the 16-bit range. Such maps compose into maps of
// the same form, so a segment's effect can be found without knowing the
// state it starts from, and decoding divides among threads exactly.
struct ClampedAdd {
  std::int32_t add = 0;
  std::int32_t low = INT32_MIN / 2;
  std::int32_t high = INT32_MAX / 2;

  constexpr std::int32_t operator()(std::int32_t x) const { return std::min(std::max(x + add, low), high); }
  // This map followed by x -> clamp(x + step, lo, hi).
  constexpr void then(std::int32_t step, std::int32_t lo, std::int32_t hi) {
    add += step;
    low = std::min(std::max(low + step, lo), hi);
    high = std::min(std::max(high + step, lo), hi);
  }
  constexpr void then(const ClampedAdd& next) { then(next.add, next.low, next.high); }
};

constexpr std::size_t min_segment_codes = 1 << 16;

// The step index's map over two codes, for every pair (first << 4 | second):
// two steps of the index compose into one clamped add.
struct IndexPairs {
  std::array<ClampedAdd, 256> map;
  constexpr IndexPairs() : map{} {
    for (int pair = 0; pair < 256; ++pair) {
      map[pair].then(index_table[pair >> 4], 0, max_step_index);
      map[pair].then(index_table[pair & 15], 0, max_step_index);
    }
  }
};
constexpr IndexPairs index_pairs;

// A barrier and a start gate on a mutex and a condition variable. (The
// standard library's std::barrier and std::latch wait on atomics, which some
// runtimes without futexes, MinGW's among them, can fail to wake.)
class Barrier {
 public:
  void set_count(std::size_t count) { count_ = count; }
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t generation = generation_;
    if (++arrived_ == count_) {
      arrived_ = 0;
      ++generation_;
      changed_.notify_all();
      return;
    }
    changed_.wait(lock, [&] { return generation_ != generation; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 1;
  std::size_t arrived_ = 0;
  std::size_t generation_ = 0;
};

class Gate {
 public:
  void open() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Decodes codes 0..count-1, given by code_at(k), from predictor 0 and step
// index 0: out[0] is the starting predictor and out[stride * (k + 1)] the
// predictor after code k.
template <class CodeAt>
void decode_in_order(std::size_t count, CodeAt code_at, std::int16_t* out, std::size_t stride) {
  out[0] = 0;
  EncoderState state{0, 0};
  for (std::size_t k = 0; k < count; ++k) {
    state = decode_step(state, code_at(k));
    out[stride * (k + 1)] = static_cast<std::int16_t>(state.predictor);
  }
}

// Runs one pass of up to four segments, interleaved code by code: each
// segment's pass is a chain of dependent steps, and four chains keep a core
// busy where one would leave it waiting. The lanes are spelled out (a fold
// over their indices) so that their states stay in registers.
template <class Lane, std::size_t... L>
void run_lockstep(Lane (&lane)[4], const std::size_t (&begin)[4], std::size_t common, std::index_sequence<L...>) {
  for (std::size_t i = 0; i < common; i += Lane::codes) (lane[L].step(begin[L] + i), ...);
}

template <class Lane>
void run_lanes(Lane (&lane)[4], const std::pair<std::size_t, std::size_t> (&range)[4], std::size_t count) {
  std::size_t begin[4] = {};
  std::size_t common = SIZE_MAX;
  for (std::size_t l = 0; l < count; ++l) {
    begin[l] = range[l].first;
    common = std::min(common, range[l].second - range[l].first);
  }
  common -= common % Lane::codes;
  if (count == 4) {
    run_lockstep(lane, begin, common, std::make_index_sequence<4>{});
  } else {
    common = 0;
  }
  for (std::size_t l = 0; l < count; ++l) {
    std::size_t k = begin[l] + common;
    for (; k + Lane::codes <= range[l].second; k += Lane::codes) lane[l].step(k);
    for (; k < range[l].second; ++k) lane[l].last(k);
  }
}

// The three passes' steps, for one segment each.
// Two codes a step; a segment's odd last code on its own.
template <class CodeAt>
struct IndexLane {
  static constexpr std::size_t codes = 2;
  const CodeAt* code_at;
  ClampedAdd map;
  void step(std::size_t k) { map.then(index_pairs.map[code_at->pair(k)]); }
  void last(std::size_t k) { map.then(index_table[(*code_at)(k)], 0, max_step_index); }
};
// Both walk the encoder's table rows: each code's signed move and the row
// that follows it, one read each.
template <class CodeAt>
struct MoveLane {
  static constexpr std::size_t codes = 1;
  const CodeAt* code_at;
  const TableRow* row;
  ClampedAdd map;
  void step(std::size_t k) {
    const unsigned code = (*code_at)(k);
    map.then(row->move[code], sample_min, sample_max);
    row = search_tables.next(row, code);
  }
  void last(std::size_t k) { step(k); }
};
template <class CodeAt>
struct SampleLane {
  static constexpr std::size_t codes = 1;
  const CodeAt* code_at;
  std::int16_t* out;
  std::size_t stride;
  std::int32_t predictor;
  const TableRow* row;
  void step(std::size_t k) {
    const unsigned code = (*code_at)(k);
    predictor = std::min(std::max(predictor + row->move[code], sample_min), sample_max);
    row = search_tables.next(row, code);
    out[stride * (k + 1)] = static_cast<std::int16_t>(predictor);
  }
  void last(std::size_t k) { step(k); }
};

// The same on several threads, in three passes over the segments: the step
// index's map of each segment (it does not depend on the predictor); with the
// true step index at each segment's start, the predictor's map; with the true
// state at each start, the samples. Between passes, in order, each segment's
// map carries the true state to the next segment's start. Only the last pass
// writes: the output, four times the size of the input, is written once.
template <class CodeAt>
void decode_in_segments(std::size_t count, CodeAt code_at, std::int16_t* out, std::size_t stride, unsigned threads) {
  std::size_t length = std::max((count + 4 * threads - 1) / (4 * threads), min_segment_codes);
  length += length % 2;  // segments of whole bytes of a mono block
  const std::size_t segments = (count + length - 1) / length;
  auto range = [&](std::size_t s) { return std::pair{s * length, std::min(count, (s + 1) * length)}; };

  std::vector<ClampedAdd> map(segments);
  std::vector<std::int32_t> start_index(segments, 0);
  std::vector<std::int32_t> start_predictor(segments, 0);

  std::size_t workers = std::min<std::size_t>(threads, (segments + 3) / 4);
  // Worker w takes segments w, w + workers, ... four at a time.
  auto for_my_segments = [&](std::size_t worker, auto make_lane, auto keep) {
    using Lane = decltype(make_lane(std::size_t{0}));
    for (std::size_t first = worker; first < segments; first += 4 * workers) {
      Lane lane[4];
      std::pair<std::size_t, std::size_t> ranges[4];
      std::size_t count = 0;
      for (std::size_t s = first; s < segments && count < 4; s += workers, ++count) {
        lane[count] = make_lane(s);
        ranges[count] = range(s);
      }
      run_lanes(lane, ranges, count);
      for (std::size_t l = 0, s = first; l < count; ++l, s += workers) keep(s, lane[l]);
    }
  };
  auto carry = [&](std::vector<std::int32_t>& start) {
    for (std::size_t s = 1; s < segments; ++s) start[s] = map[s - 1](start[s - 1]);
  };

  Gate go;
  Barrier passes;
  auto work = [&](std::size_t worker) {
    go.wait();
    for_my_segments(
        worker, [&](std::size_t) { return IndexLane<CodeAt>{&code_at, {}}; },
        [&](std::size_t s, const IndexLane<CodeAt>& lane) { map[s] = lane.map; });
    passes.arrive_and_wait();
    if (worker == 0) carry(start_index);
    passes.arrive_and_wait();
    for_my_segments(
        worker, [&](std::size_t s) { return MoveLane<CodeAt>{&code_at, search_tables.row(start_index[s]), {}}; },
        [&](std::size_t s, const MoveLane<CodeAt>& lane) { map[s] = lane.map; });
    passes.arrive_and_wait();
    if (worker == 0) carry(start_predictor);
    passes.arrive_and_wait();
    for_my_segments(
        worker,
        [&](std::size_t s) {
          return SampleLane<CodeAt>{&code_at, out, stride, start_predictor[s], search_tables.row(start_index[s])};
        },
        [](std::size_t, const SampleLane<CodeAt>&) {});
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < workers; ++t) {
    try {
      pool.emplace_back(work, t);
    } catch (const std::exception&) {
      break;  // no thread to be had: fewer threads
    }
  }
  // The threads wait for `go`: only now is it known how many there are.
  workers = pool.size() + 1;
  passes.set_count(workers);
  go.open();
  work(0);
  for (std::thread& thread : pool) thread.join();
  out[0] = 0;
}

template <class CodeAt>
void decode_codes(std::size_t count, CodeAt code_at, std::int16_t* out, std::size_t stride, unsigned threads) {
  if (threads <= 1 || count < 2 * min_segment_codes) return decode_in_order(count, code_at, out, stride);
  try {
    decode_in_segments(count, code_at, out, stride, threads);
  } catch (const std::bad_alloc&) {
    decode_in_order(count, code_at, out, stride);  // needs no memory of its own
  }
}

// Codes in time order: code_at(k), and pair(k) = code k << 4 | code k + 1.
struct MonoCodes {
  const std::uint8_t* bytes;
  unsigned operator()(std::size_t k) const { return (bytes[k / 2] >> ((~k & 1) * 4)) & 15; }
  unsigned pair(std::size_t k) const { return k % 2 == 0 ? bytes[k / 2] : ((*this)(k) << 4) | (*this)(k + 1); }
};

// One channel of a stereo block: the high or the low nibble of each byte.
struct ChannelCodes {
  const std::uint8_t* bytes;
  unsigned shift;
  unsigned operator()(std::size_t k) const { return (bytes[k] >> shift) & 15; }
  unsigned pair(std::size_t k) const { return ((*this)(k) << 4) | (*this)(k + 1); }
};

}  // namespace

void decode_mono(std::span<const std::uint8_t> block, std::span<std::int16_t> samples, unsigned threads) {
  decode_codes(2 * block.size(), MonoCodes{block.data()}, samples.data(), 1, threads);
}

void decode_stereo(std::span<const std::uint8_t> block, std::span<std::int16_t> frames, unsigned threads) {
  decode_codes(block.size(), ChannelCodes{block.data(), 4}, frames.data(), 2, threads);
  decode_codes(block.size(), ChannelCodes{block.data(), 0}, frames.data() + 1, 2, threads);
}

}  // namespace adp
