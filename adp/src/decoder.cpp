#include "adp/adp.hpp"

#include <atomic>
#include <new>
#include <optional>
#include <vector>

#include "clamped_add.hpp"
#include "code_readers.hpp"
#include "decoder_chains.hpp"
#include "decoding_compared.hpp"
#include "decoder_rules.hpp"
#include "segments.hpp"
#include "sync.hpp"

namespace adp {
namespace {

constexpr std::size_t min_segment_codes = 1 << 16;

// Decodes codes 0..count-1 from `start`: after[stride * k] is the
// predictor after code k. Returns the state after the last code.
template <class Codes>
CodecState decode_in_order(std::size_t count, Codes codes, std::int16_t* after, CodecState start) {
  SampleChain<Codes> chain{codes, after, decoder_rows.row(start.step_index), {start.predictor, 0}};
  run_chain(chain, 0, count);
  return {chain.predictor.first(), decoder_rows.step_index(chain.row)};
}

// What the last pass does with the samples: writes them, after[stride * k]
// for code k...
template <class Codes>
struct WriteSamples {
  std::int16_t* after;
  void begin(std::size_t) {}
  SampleChain<Codes> chain(Codes from, std::size_t, std::size_t first, const DecoderRow* row, std::int32_t predictor) {
    return {from, after + Codes::stride * first, row, {predictor, 0}};
  }
  void keep(std::size_t, SampleChain<Codes>&) {}
};

// ... or compares them with original[k], each segment's in its own
// Comparison.
struct CompareSamples {
  const std::int16_t* original;
  std::vector<Comparison> compared;
  void begin(std::size_t segments) { compared.assign(segments, Comparison{}); }
  ComparingChain<MonoCodes> chain(MonoCodes from, std::size_t s, std::size_t first, const DecoderRow* row,
                                  std::int32_t predictor) {
    return {from, original + first, row, {predictor, 0}, &compared[s], {}, 0};
  }
  void keep(std::size_t, ComparingChain<MonoCodes>& chain) { chain.flush(); }
};

// The same on several threads, in three passes over the segments: the step
// index's map of each segment (it does not depend on the predictor); with the
// true step index at each segment's start, the predictor's map; with the true
// state at each start, the samples. Between passes, in order, each segment's
// map carries the true state to the next segment's start. Only the last pass
// writes (or compares, by `samples`): the output, four times the size of the
// input, is written once. `ready`, for a mono block only, hears of the
// samples as they become final, counted from after[0] on and `told_offset`
// more.
template <class Codes, class Samples>
CodecState decode_in_segments(std::size_t count, Codes codes, Samples& samples, CodecState start, unsigned threads,
                              const SamplesReady* ready, std::size_t told_offset) {
  const SegmentPlan plan = plan_segments(count, threads, min_segment_codes);
  std::vector<ClampedAdd> map(plan.segments);
  std::vector<std::int32_t> start_index(plan.segments, start.step_index);
  std::vector<std::int32_t> start_predictor(plan.segments, start.predictor);
  CodecState end = start;
  DoneFromFirst decoded(plan.groups);
  samples.begin(plan.segments);

  // One pass: each group's chains made by `make_chain`, run, and handed to
  // `keep`; `finished` hears of each group done.
  auto run_pass = [&](GroupQueue& queue, auto make_chain, auto keep, auto finished) {
    using Chain = decltype(make_chain(std::size_t{0}));
    queue.take_all([&](std::size_t g) {
      Chain chain[chains];
      std::size_t lengths[chains] = {};
      const std::size_t first = plan.first_segment(g);
      const std::size_t count_in_group = plan.segments_in(g);
      for (std::size_t l = 0; l < count_in_group; ++l) {
        chain[l] = make_chain(first + l);
        lengths[l] = plan.codes_in(first + l);
      }
      run_group(chain, lengths, count_in_group);
      for (std::size_t l = 0; l < count_in_group; ++l) keep(first + l, chain[l]);
      finished(g);
    });
  };
  // Each segment's start from its predecessor's, and the state after the last.
  auto carry = [&](std::vector<std::int32_t>& start_of, std::int32_t& end_value) {
    for (std::size_t s = 1; s < plan.segments; ++s) start_of[s] = map[s - 1](start_of[s - 1]);
    end_value = map[plan.segments - 1](start_of[plan.segments - 1]);
  };
  auto keep_map = [&](std::size_t s, const auto& chain) { map[s] = chain.map(); };
  auto nothing_more = [](std::size_t) {};
  // The first thread alone tells the caller, between the groups it decodes
  // and then as the others finish theirs, of the samples up to the first
  // group not yet decoded.
  std::size_t told = 0;
  auto tell = [&](bool wait) {
    const std::size_t done = decoded.count(told, wait);
    if (done == told) return;
    told = done;
    (*ready)((told == plan.groups ? count : plan.first_code(plan.first_segment(told))) + told_offset);
  };

  Barrier passes;
  GroupQueue index_queue(plan.groups), move_queue(plan.groups), sample_queue(plan.groups);
  auto work = [&](bool first_thread) {
    run_pass(
        index_queue, [&](std::size_t s) { return IndexChain<Codes>{codes.from(plan.first_code(s))}; }, keep_map,
        nothing_more);
    passes.arrive_and_wait();
    if (first_thread) carry(start_index, end.step_index);
    passes.arrive_and_wait();
    run_pass(
        move_queue,
        [&](std::size_t s) {
          return MoveChain<Codes>{codes.from(plan.first_code(s)), decoder_rows.row(start_index[s])};
        },
        keep_map, nothing_more);
    passes.arrive_and_wait();
    if (first_thread) carry(start_predictor, end.predictor);
    passes.arrive_and_wait();
    run_pass(
        sample_queue,
        [&](std::size_t s) {
          return samples.chain(codes.from(plan.first_code(s)), s, plan.first_code(s), decoder_rows.row(start_index[s]),
                               start_predictor[s]);
        },
        [&](std::size_t s, auto& chain) { samples.keep(s, chain); },
        [&](std::size_t g) {
          decoded.done(g);
          if (first_thread && ready != nullptr) tell(false);
        });
    if (first_thread && ready != nullptr) {
      while (told < plan.groups) tell(true);
    }
  };
  // Only once the threads have started is it known how many meet at the
  // barrier.
  run_on_threads(std::min<std::size_t>(threads, plan.groups), work,
                 [&](std::size_t running) { passes.set_count(running); });
  return end;
}

// `ready` as in decode_in_segments.
template <class Codes>
CodecState decode_codes(std::size_t count, Codes codes, std::int16_t* after, CodecState start, unsigned threads,
                        const SamplesReady* ready, std::size_t told_offset) {
  if (threads > 1 && count >= 2 * min_segment_codes) {
    try {
      WriteSamples<Codes> written{after};
      return decode_in_segments(count, codes, written, start, threads, ready, told_offset);
    } catch (const std::bad_alloc&) {
      // decoded in order below, which needs no memory of its own
    }
  }
  const CodecState end = decode_in_order(count, codes, after, start);
  if (ready != nullptr) (*ready)(count + told_offset);
  return end;
}

}  // namespace

std::optional<CodecState> compare_decoding_on_threads(std::span<const std::uint8_t> block,
                                                      std::span<const std::int16_t> original, CodecState state,
                                                      unsigned threads, Comparison& comparison) {
  const std::size_t count = 2 * block.size();
  if (threads < 2 || count < 2 * min_segment_codes) return std::nullopt;
  try {
    CompareSamples compared{original.data(), {}};
    state = decode_in_segments(count, MonoCodes{block.data()}, compared, state, threads, nullptr, 0);
    for (const Comparison& one : compared.compared) comparison.add(one);
    return state;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void decode_mono(std::span<const std::uint8_t> block, std::span<std::int16_t> samples, unsigned threads,
                 const SamplesReady& ready) {
  samples[0] = 0;
  decode_codes(2 * block.size(), MonoCodes{block.data()}, samples.data() + 1, {0, 0}, threads, ready ? &ready : nullptr,
               1);
}

CodecState decode_mono_continued(std::span<const std::uint8_t> block, std::span<std::int16_t> samples, CodecState state,
                                 unsigned threads, const SamplesReady& ready) {
  return decode_codes(2 * block.size(), MonoCodes{block.data()}, samples.data(), state, threads,
                      ready ? &ready : nullptr, 0);
}

void decode_stereo(std::span<const std::uint8_t> block, std::span<std::int16_t> frames, unsigned threads,
                   const SamplesReady& ready) {
  frames[0] = frames[1] = 0;
  decode_stereo_continued(block, frames.subspan(2), {}, threads);
  if (ready) ready(frames.size());
}

StereoState decode_stereo_continued(std::span<const std::uint8_t> block, std::span<std::int16_t> frames,
                                    StereoState state, unsigned threads) {
  state.first =
      decode_codes(block.size(), ChannelCodes<4>{block.data()}, frames.data(), state.first, threads, nullptr, 0);
  state.second =
      decode_codes(block.size(), ChannelCodes<0>{block.data()}, frames.data() + 1, state.second, threads, nullptr, 0);
  return state;
}

}  // namespace adp
