#include "adp/decoder.hpp"

#include <atomic>
#include <new>
#include <vector>

#include "clamped_add.hpp"
#include "adp/code_readers.hpp"
#include "decoder_chains.hpp"
#include "decoder_rules.hpp"
#include "segments.hpp"
#include "sync.hpp"

namespace adp {
namespace {

constexpr std::size_t min_segment_codes = 1 << 16;

// Decodes codes 0..count-1 from predictor 0 and step index 0: out[0] is the
// starting predictor and out[stride * (k + 1)] the predictor after code k.
template <class Codes>
void decode_in_order(std::size_t count, Codes codes, std::int16_t* out) {
  out[0] = 0;
  SampleChain<Codes> chain{codes, out + Codes::stride, decoder_rows.row(0), {0, 0}};
  run_chain(chain, 0, count);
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
  const SegmentPlan plan = plan_segments(count, threads, min_segment_codes);
  std::vector<ClampedAdd> map(plan.segments);
  std::vector<std::int32_t> start_index(plan.segments, 0);
  std::vector<std::int32_t> start_predictor(plan.segments, 0);
  DoneFromFirst decoded(plan.groups);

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
  auto carry = [&](std::vector<std::int32_t>& start) {
    for (std::size_t s = 1; s < plan.segments; ++s) start[s] = map[s - 1](start[s - 1]);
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
    (*ready)(told == plan.groups ? count + 1 : plan.first_code(plan.first_segment(told)) + 1);
  };

  Barrier passes;
  GroupQueue index_queue(plan.groups), move_queue(plan.groups), sample_queue(plan.groups);
  auto work = [&](bool first_thread) {
    run_pass(
        index_queue, [&](std::size_t s) { return IndexChain<Codes>{codes.from(plan.first_code(s))}; }, keep_map,
        nothing_more);
    passes.arrive_and_wait();
    if (first_thread) carry(start_index);
    passes.arrive_and_wait();
    run_pass(
        move_queue,
        [&](std::size_t s) {
          return MoveChain<Codes>{codes.from(plan.first_code(s)), decoder_rows.row(start_index[s])};
        },
        keep_map, nothing_more);
    passes.arrive_and_wait();
    if (first_thread) carry(start_predictor);
    passes.arrive_and_wait();
    run_pass(
        sample_queue,
        [&](std::size_t s) {
          return SampleChain<Codes>{codes.from(plan.first_code(s)),
                                    out + Codes::stride * (plan.first_code(s) + 1),
                                    decoder_rows.row(start_index[s]),
                                    {start_predictor[s], 0}};
        },
        [](std::size_t, const auto&) {},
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

CodecState decode_mono_continued(std::span<const std::uint8_t> block, std::span<std::int16_t> samples,
                                 CodecState state) {
  SampleChain<MonoCodes> chain{
      MonoCodes{block.data()}, samples.data(), decoder_rows.row(state.step_index), {state.predictor, 0}};
  run_chain(chain, 0, 2 * block.size());
  return {chain.predictor.first(), decoder_rows.step_index(chain.row)};
}

void decode_stereo(std::span<const std::uint8_t> block, std::span<std::int16_t> frames, unsigned threads,
                   const SamplesReady& ready) {
  decode_codes(block.size(), ChannelCodes<4>{block.data()}, frames.data(), threads, nullptr);
  decode_codes(block.size(), ChannelCodes<0>{block.data()}, frames.data() + 1, threads, nullptr);
  if (ready) ready(frames.size());
}

}  // namespace adp
