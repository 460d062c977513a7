#include "encoder.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "encoder_kernel.hpp"
#include "lazy_input.hpp"
#include "guessed_start_segments.hpp"
#include "segments.hpp"

namespace adp {

namespace {

constexpr std::size_t min_segment_codes = 1 << 15;

// `input` holds the samples' bytes as they arrive; `first_predictor` is the
// state's predictor before code 0, or none to seed it with sample 0.
template <class Reader>
bool encode(Reader read, LazyInput& input, std::span<std::uint8_t> block, const EncodeOptions& options,
            std::optional<std::int32_t> first_predictor, EncodeStats& stats) {
  const std::size_t codes = 2 * block.size();
  if (codes == 0) return input.ensure_all();
  // Code j reads sample j + 1, bytes 2j + 2 and 2j + 3.
  auto bytes_for = [](std::size_t first_code, std::size_t end_code) {
    return std::pair<std::size_t, std::size_t>{2 * first_code, 2 * end_code + 2};
  };
  if (!input.ensure(0, 2)) return false;
  const EncoderKernel<Reader> kernel(read, block.data());
  const TableState initial = kernel.to_table({first_predictor.value_or(read(0)), 0});
  const unsigned threads = std::max(options.threads, 1u);
  const SegmentPlan plan = plan_segments(codes, threads, min_segment_codes, options.segment_codes);
  auto encode_in_one_run = [&] {
    if (!input.ensure_all()) return false;
    kernel.encode(0, codes, initial);
    stats.segments = 1;
    return true;
  };
  if (plan.segments == 1) return encode_in_one_run();

  EncodeOptions effective = options;
  effective.checkpoint_codes = std::max<std::size_t>(2, options.checkpoint_codes + options.checkpoint_codes % 2);
  // Everything the threads keep is allocated here, so that no thread can run
  // out of memory; without it, one run gives the same bytes.
  std::vector<Segment> segments;
  try {
    segments.resize(plan.segments);
    for (std::size_t s = 0; s < plan.segments; ++s) {
      segments[s].begin = plan.first_code(s);
      segments[s].end = plan.first_code(s) + plan.codes_in(s);
      segments[s].checkpoints.reserve(plan.codes_in(s) / effective.checkpoint_codes + 1);
    }
  } catch (const std::bad_alloc&) {
    return encode_in_one_run();
  }
  stats.segments = segments.size();

  const GuessedStartEncoder<EncoderKernel<Reader>> encoder(kernel, effective, initial);
  GroupQueue queue(plan.groups);
  run_on_threads(std::min<std::size_t>(threads, plan.groups), [&](bool) {
    queue.take_all([&](std::size_t g) {
      if (input.failed()) return;
      Segment* group = &segments[plan.first_segment(g)];
      const std::size_t count = plan.segments_in(g);
      const auto [first, end] = encoder.reach(group, count);
      const auto [begin_byte, end_byte] = bytes_for(first, end);
      if (!input.ensure(begin_byte, end_byte)) return;
      encoder.encode_group(group, count);
    });
  });
  // The rest: the last sample, whose code is dropped, and an odd byte.
  if (!input.ensure_all()) return false;

  TableState truth = segments[0].end_state;
  for (std::size_t i = 1; i < segments.size(); ++i) truth = encoder.reencode(segments[i], truth, stats);
  return true;
}

}  // namespace

unsigned encoder_threads(std::uint64_t sample_count, unsigned processors) {
  constexpr std::uint64_t samples_per_thread = 22050;  // about a second of audio
  const std::uint64_t useful = sample_count / samples_per_thread;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(useful, 1, std::max(processors, 1u)));
}

EncodeOptions encoder_options(std::uint64_t sample_count, unsigned processors) {
  EncodeOptions options;
  options.threads = encoder_threads(sample_count, processors);
  if (options.threads == 1) {
    // A short input on one thread: four chains in lockstep still pay, with
    // shorter segments and warm-ups than a long input's threads need.
    options.segment_codes = std::max<std::size_t>(8192, sample_count / 4 + 1);
    options.warmup_codes = 2048;
    options.checkpoint_codes = 1024;
  }
  return options;
}

EncodeStats encode_pcm(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> block, const EncodeOptions& options) {
  EncodeStats stats;
  LazyInput input(pcm.size(), nullptr);
  encode(PcmReader{pcm.data()}, input, block, options, std::nullopt, stats);
  return stats;
}

bool encode_pcm(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> block, const EncodeOptions& options,
                const FillPcm& fill, EncodeStats* stats) {
  EncodeStats ignored;
  LazyInput input(pcm.size(), &fill);
  return encode(PcmReader{pcm.data()}, input, block, options, std::nullopt, stats ? *stats : ignored);
}

EncodeStats encode_signal(std::span<const std::int16_t> samples, std::span<std::uint8_t> block,
                          const EncodeOptions& options) {
  EncodeStats stats;
  LazyInput input(2 * samples.size(), nullptr);
  encode(SignalReader{samples.data()}, input, block, options, 0, stats);
  return stats;
}

}  // namespace adp
