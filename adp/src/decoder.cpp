#include "adp/decoder.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "adp/reconstruct.hpp"
#include "saturating.hpp"

namespace adp {
namespace {

// x -> min(max(x + add, low), high). Both decoder steps are of this form: the
// step index moves by index_table[code] within 0..88, the predictor by the
// code's difference within the 16-bit range. Such maps compose into maps of
// the same form, so a segment's effect can be found without knowing the
// state it starts from, and decoding divides among threads exactly. On a
// range first..last the composed map is the sum of the moves, clamped to
// where first and last end up: a segment's map is found by following the
// two ends of the range through it and adding up its moves. (That sum can
// pass 32 bits: a run of code 7 adds 14335 a code.)
struct ClampedAdd {
  std::int64_t add = 0;
  std::int32_t low = 0;
  std::int32_t high = 0;

  constexpr std::int32_t operator()(std::int32_t x) const {
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(x + add, low), high));
  }
};

constexpr std::size_t min_segment_codes = 1 << 16;
constexpr std::size_t lanes = 4;
constexpr std::size_t groups_per_thread = 4;

// For every pair of codes (first << 4 | second): the step index after both
// from each step index, and their moves added up.
struct IndexPairs {
  std::array<std::array<std::uint8_t, 256>, 89> after{};
  std::array<std::int8_t, 256> move{};
  constexpr IndexPairs() {
    // One code at a time first: few enough steps for any compiler's
    // constant evaluation.
    std::array<std::array<std::uint8_t, 16>, 89> after_one{};
    for (int index = 0; index <= max_step_index; ++index) {
      for (int code = 0; code < 16; ++code) {
        after_one[index][code] = static_cast<std::uint8_t>(next_step_index(index, code));
      }
    }
    for (int pair = 0; pair < 256; ++pair) {
      move[pair] = static_cast<std::int8_t>(index_table[pair >> 4] + index_table[pair & 15]);
      for (std::size_t index = 0; index <= max_step_index; ++index) {
        after[index][pair] = after_one[after_one[index][pair >> 4]][pair & 15];
      }
    }
  }
};
constexpr IndexPairs index_pairs;

// The rule as the decoder walks it: per step index, each code's predictor
// move and the row of the step index that follows.
struct DecoderRow {
  std::array<Move, 16> move;
  std::array<std::uint16_t, 16> next;  // a byte offset from the first row: one add to follow
};

struct DecoderRows {
  alignas(64) std::array<DecoderRow, 89> rows{};
  constexpr DecoderRows() {
    for (int index = 0; index <= max_step_index; ++index) {
      for (int code = 0; code < 16; ++code) {
        const auto move = static_cast<std::int16_t>(signed_move(index, static_cast<unsigned>(code)));
        rows[index].move[code] = Move{{move, move, move, move}};
        rows[index].next[code] =
            static_cast<std::uint16_t>(step_rows[index].next_index[code & 7] * sizeof(DecoderRow));
      }
    }
  }
  const DecoderRow* row(std::int32_t step_index) const { return &rows[static_cast<std::size_t>(step_index)]; }
  const DecoderRow* next(const DecoderRow* row, unsigned code) const {
    return reinterpret_cast<const DecoderRow*>(reinterpret_cast<const char*>(rows.data()) + row->next[code]);
  }
};
constexpr DecoderRows decoder_rows;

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

// Which groups of segments the last pass has decoded.
class Progress {
 public:
  explicit Progress(std::size_t groups) : decoded_(groups, false) {}
  void decoded(std::size_t group) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      decoded_[group] = true;
    }
    changed_.notify_one();
  }
  // How many groups from the first are decoded; with `wait`, once that is
  // more than `known`.
  std::size_t decoded_from_first(std::size_t known, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) changed_.wait(lock, [&] { return decoded_[known]; });
    while (first_undecoded_ < decoded_.size() && decoded_[first_undecoded_]) ++first_undecoded_;
    return first_undecoded_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> decoded_;
  std::size_t first_undecoded_ = 0;
};

// Codes in time order from some point of a block: code(k), and pair(j) =
// code 2j << 4 | code 2j + 1. `stride` is the distance between one channel's
// samples in the output.
struct MonoCodes {
  static constexpr std::size_t stride = 1;
  const std::uint8_t* bytes;
  unsigned code(std::size_t k) const { return (bytes[k / 2] >> ((~k & 1) * 4)) & 15; }
  unsigned pair(std::size_t j) const { return bytes[j]; }
  MonoCodes from(std::size_t k) const { return {bytes + k / 2}; }  // k even: a byte's first code
};

// One channel of a stereo block: the high or the low nibble of each byte.
template <unsigned shift>
struct ChannelCodes {
  static constexpr std::size_t stride = 2;
  const std::uint8_t* bytes;
  unsigned code(std::size_t k) const { return (bytes[k] >> shift) & 15; }
  unsigned pair(std::size_t j) const { return (code(2 * j) << 4) | code(2 * j + 1); }
  ChannelCodes from(std::size_t k) const { return {bytes + k}; }
};

// The three passes' work on one segment, a pair of codes at a time
// (step(j) takes codes 2j and 2j + 1 from the segment's start) and a
// segment's odd last code on its own (last(k)).
template <class Codes>
struct IndexLane {
  Codes codes;
  std::int32_t from_lowest = 0;
  std::int32_t from_highest = max_step_index;
  std::int64_t moved = 0;
  void step(std::size_t j) {
    const unsigned pair = codes.pair(j);
    from_lowest = index_pairs.after[static_cast<std::size_t>(from_lowest)][pair];
    from_highest = index_pairs.after[static_cast<std::size_t>(from_highest)][pair];
    moved += index_pairs.move[pair];
  }
  void last(std::size_t k) {
    const unsigned code = codes.code(k);
    from_lowest = next_step_index(from_lowest, static_cast<int>(code));
    from_highest = next_step_index(from_highest, static_cast<int>(code));
    moved += index_table[code];
  }
  ClampedAdd map() const { return {moved, from_lowest, from_highest}; }
};

template <class Codes>
struct MoveLane {
  Codes codes;
  const DecoderRow* row;
  PredictorPair ends{sample_min, sample_max};
  std::int64_t moved = 0;
  void follow(unsigned code) {
    const Move& move = row->move[code];
    ends.move(move);
    moved += move.value();
    row = decoder_rows.next(row, code);
  }
  void step(std::size_t j) {
    const unsigned pair = codes.pair(j);
    follow(pair >> 4);
    follow(pair & 15);
  }
  void last(std::size_t k) { follow(codes.code(k)); }
  ClampedAdd map() const { return {moved, ends.first(), ends.second()}; }
};

template <class Codes>
struct SampleLane {
  Codes codes;
  std::int16_t* out;  // where the sample after the segment's first code goes
  const DecoderRow* row;
  PredictorPair predictor;  // the first of the pair
  void follow(unsigned code, std::size_t k) {
    predictor.move(row->move[code]);
    row = decoder_rows.next(row, code);
    out[Codes::stride * k] = static_cast<std::int16_t>(predictor.first());
  }
  void step(std::size_t j) {
    const unsigned pair = codes.pair(j);
    follow(pair >> 4, 2 * j);
    follow(pair & 15, 2 * j + 1);
  }
  void last(std::size_t k) { follow(codes.code(k), k); }
};

template <class Lane>
void run_lane(Lane& lane, std::size_t from_pair, std::size_t codes) {
  for (std::size_t j = from_pair; j < codes / 2; ++j) lane.step(j);
  if (codes % 2 != 0) lane.last(codes - 1);
}

// Runs a pass over up to four segments, interleaved a pair of codes at a
// time: each segment's pass is a chain of dependent steps, and four chains
// keep a core busy where one would leave it waiting. The lanes are spelled
// out (a fold over their indices), and copied to locals that nothing else
// can reach, so that their states stay in registers: the output written
// between steps could otherwise be the lanes themselves.
template <class Lane, std::size_t... L>
void run_lockstep(Lane (&lane)[lanes], std::size_t pairs, std::index_sequence<L...>) {
  Lane local[lanes] = {lane[L]...};
  for (std::size_t j = 0; j < pairs; ++j) (local[L].step(j), ...);
  ((lane[L] = local[L]), ...);
}

template <class Lane>
void run_lanes(Lane (&lane)[lanes], const std::size_t (&codes)[lanes], std::size_t count) {
  std::size_t common = 0;
  if (count == lanes) {
    common = *std::min_element(codes, codes + lanes) / 2;
    run_lockstep(lane, common, std::make_index_sequence<lanes>{});
  }
  for (std::size_t l = 0; l < count; ++l) run_lane(lane[l], common, codes[l]);
}

// Decodes codes 0..count-1 from predictor 0 and step index 0: out[0] is the
// starting predictor and out[stride * (k + 1)] the predictor after code k.
template <class Codes>
void decode_in_order(std::size_t count, Codes codes, std::int16_t* out) {
  out[0] = 0;
  SampleLane<Codes> lane{codes, out + Codes::stride, decoder_rows.row(0), {0, 0}};
  run_lane(lane, 0, count);
}

// The same on several threads, in three passes over the segments: the step
// index's map of each segment (it does not depend on the predictor); with the
// true step index at each segment's start, the predictor's map; with the true
// state at each start, the samples. Between passes, in order, each segment's
// map carries the true state to the next segment's start. Only the last pass
// writes: the output, four times the size of the input, is written once.
// `ready`, for a mono block only, hears of the samples as they become final.
template <class Codes>
void decode_in_segments(std::size_t count, Codes codes, std::int16_t* out, unsigned threads,
                        const SamplesReady* ready) {
  out[0] = 0;
  const std::size_t parts = static_cast<std::size_t>(threads) * lanes * groups_per_thread;
  std::size_t length = std::max((count + parts - 1) / parts, min_segment_codes);
  length += length % 2;  // segments of whole bytes of a mono block
  const std::size_t segments = (count + length - 1) / length;
  const std::size_t groups = (segments + lanes - 1) / lanes;
  auto first_code = [&](std::size_t s) { return s * length; };
  auto codes_in = [&](std::size_t s) { return std::min(count, (s + 1) * length) - s * length; };

  std::vector<ClampedAdd> map(segments);
  std::vector<std::int32_t> start_index(segments, 0);
  std::vector<std::int32_t> start_predictor(segments, 0);
  Progress progress(groups);

  // A group of consecutive segments at a time to whichever thread is free,
  // so that a thread the system holds up takes fewer of them.
  auto for_each_group = [&](std::atomic<std::size_t>& next, auto make_lane, auto keep, auto finished) {
    using Lane = decltype(make_lane(std::size_t{0}));
    for (std::size_t g = next++; g < groups; g = next++) {
      Lane lane[lanes];
      std::size_t lengths[lanes] = {};
      const std::size_t first = g * lanes;
      const std::size_t count = std::min(lanes, segments - first);
      for (std::size_t l = 0; l < count; ++l) {
        lane[l] = make_lane(first + l);
        lengths[l] = codes_in(first + l);
      }
      run_lanes(lane, lengths, count);
      for (std::size_t l = 0; l < count; ++l) keep(first + l, lane[l]);
      finished(g);
    }
  };
  auto carry = [&](std::vector<std::int32_t>& start) {
    for (std::size_t s = 1; s < segments; ++s) start[s] = map[s - 1](start[s - 1]);
  };
  auto keep_map = [&](std::size_t s, const auto& lane) { map[s] = lane.map(); };
  auto nothing_more = [](std::size_t) {};
  // The first thread alone tells the caller, between the groups it decodes
  // and then as the others finish theirs, of the samples up to the first
  // group not yet decoded.
  std::size_t told = 0;
  auto tell = [&](bool wait) {
    const std::size_t decoded = progress.decoded_from_first(told, wait);
    if (decoded == told) return;
    told = decoded;
    (*ready)(told == groups ? count + 1 : first_code(told * lanes) + 1);
  };

  Gate go;
  Barrier passes;
  std::atomic<std::size_t> next_group[3] = {0, 0, 0};
  auto work = [&](bool first_thread) {
    go.wait();
    for_each_group(
        next_group[0], [&](std::size_t s) { return IndexLane<Codes>{codes.from(first_code(s))}; }, keep_map,
        nothing_more);
    passes.arrive_and_wait();
    if (first_thread) carry(start_index);
    passes.arrive_and_wait();
    for_each_group(
        next_group[1],
        [&](std::size_t s) { return MoveLane<Codes>{codes.from(first_code(s)), decoder_rows.row(start_index[s])}; },
        keep_map, nothing_more);
    passes.arrive_and_wait();
    if (first_thread) carry(start_predictor);
    passes.arrive_and_wait();
    for_each_group(
        next_group[2],
        [&](std::size_t s) {
          return SampleLane<Codes>{codes.from(first_code(s)), out + Codes::stride * (first_code(s) + 1),
                                   decoder_rows.row(start_index[s]), {start_predictor[s], 0}};
        },
        [](std::size_t, const auto&) {},
        [&](std::size_t g) {
          progress.decoded(g);
          if (first_thread && ready != nullptr) tell(false);
        });
    if (first_thread && ready != nullptr) {
      while (told < groups) tell(true);
    }
  };
  std::vector<std::thread> pool;
  const std::size_t helpers = std::min<std::size_t>(threads, groups) - 1;
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back(work, false);
    } catch (const std::exception&) {
      break;  // no thread to be had: fewer threads
    }
  }
  // The threads wait for `go`: only now is it known how many there are.
  passes.set_count(pool.size() + 1);
  go.open();
  work(true);
  for (std::thread& thread : pool) thread.join();
}

// `ready` as in decode_in_segments.
template <class Codes>
void decode_codes(std::size_t count, Codes codes, std::int16_t* out, unsigned threads, const SamplesReady* ready) {
  if (threads > 1 && count >= 2 * min_segment_codes) {
    try {
      decode_in_segments(count, codes, out, threads, ready);
      return;
    } catch (const std::bad_alloc&) {
      // decoded in order below, which needs no memory of its own
    }
  }
  decode_in_order(count, codes, out);
  if (ready != nullptr) (*ready)(count + 1);
}

}  // namespace

void decode_mono(std::span<const std::uint8_t> block, std::span<std::int16_t> samples, unsigned threads,
                 const SamplesReady& ready) {
  decode_codes(2 * block.size(), MonoCodes{block.data()}, samples.data(), threads, ready ? &ready : nullptr);
}

void decode_stereo(std::span<const std::uint8_t> block, std::span<std::int16_t> frames, unsigned threads,
                   const SamplesReady& ready) {
  decode_codes(block.size(), ChannelCodes<4>{block.data()}, frames.data(), threads, nullptr);
  decode_codes(block.size(), ChannelCodes<0>{block.data()}, frames.data() + 1, threads, nullptr);
  if (ready) ready(frames.size());
}

}  // namespace adp
