#include "adp/search_encoder.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "adp/comparison.hpp"
#include "adp/decoder.hpp"
#include "adp/encoder.hpp"
#include "beam_search.hpp"
#include "encoder_kernel.hpp"
#include "nearest_code.hpp"
#include "segments.hpp"

namespace adp {

namespace {

// The searches' segments, whatever the number of threads: a beam's joins
// are close to the search over the whole signal but not always equal to it,
// so a plan that followed the threads would make the bytes depend on the
// machine. Two beams from different starts take thousands of codes to
// meet: shorter segments would mostly be searched again.
constexpr std::size_t segment_codes = 1 << 16;

void put_code(std::span<std::uint8_t> block, std::size_t j, unsigned code) {
  std::uint8_t& byte = block[j / 2];
  byte = static_cast<std::uint8_t>(j % 2 == 0 ? (byte & 0x0F) | (code << 4) : (byte & 0xF0) | code);
}

// One segment's search: its codes go into the block; the first and the last
// stretch of its path are kept, to be joined to its neighbours.
struct SegmentPath {
  std::size_t begin = 0, end = 0;         // the codes it owns
  std::vector<CodecState> head;           // the state after each of its first codes
  std::vector<std::uint64_t> head_error;  // the squared error the search saw, up to each of them
  std::uint64_t error = 0;                // and over all its own codes
  std::vector<std::uint8_t> tail;         // its codes past its end, into the next segment
  std::vector<CodecState> tail_states;    // the states after them
  std::vector<std::uint64_t> tail_error;  // the squared error the search saw, up to each of them
  CodecState end_state{};                 // after its last own code
};

void search_segment(const BeamConfig& config, std::span<const std::int16_t> samples, std::span<std::uint8_t> block,
                    std::size_t codes, std::size_t overlap_codes, SegmentPath& path, CodecState start) {
  const std::size_t reach = std::min(codes, path.end + overlap_codes);
  path.head.clear();
  path.head_error.clear();
  path.error = 0;
  path.tail.clear();
  path.tail_states.clear();
  path.tail_error.clear();
  std::uint64_t tail_error = 0;
  CodecState state = start;
  // Exhaustive at the start of the signal only: a guessed start gains
  // nothing from it.
  BeamConfig segment_config = config;
  if (path.begin != 0) segment_config.exact_codes = 0;
  BeamSearch search(segment_config, samples);
  search.run(path.begin, reach - path.begin, start, [&](std::size_t j, unsigned code, std::int32_t value) {
    state = decode_step(state, code);
    const std::int64_t e = samples[j + 1] - value;
    const auto error = static_cast<std::uint64_t>(e * e);
    if (j < path.end) {
      path.error += error;
      if (j < path.begin + overlap_codes) {
        path.head.push_back(state);
        path.head_error.push_back(path.error);
      }
      put_code(block, j, code);
      if (j + 1 == path.end) path.end_state = state;
    } else {
      tail_error += error;
      path.tail.push_back(static_cast<std::uint8_t>(code));
      path.tail_states.push_back(state);
      path.tail_error.push_back(tail_error);
    }
  });
}

// The greedy choice over codes begin .. end - 1 from `start`: its squared
// error and the state it ends in.
struct GreedyRun {
  CodecState start{};
  CodecState end{};
  std::uint64_t error = 0;
};

using SignalKernel = EncoderKernel<SignalReader>;

GreedyRun greedy(const SignalKernel& kernel, std::size_t begin, std::size_t end, CodecState start) {
  GreedyRun run{start, start, 0};
  run.end = to_codec_state(kernel.advance(begin, end - begin, kernel.to_table(start), &run.error), nearest_code_tables);
  return run;
}

// The squared error of what codes begin .. end - 1 of the block decode to
// from `state`; begin and end even.
std::uint64_t decoded_error(std::span<const std::int16_t> samples, std::span<const std::uint8_t> block,
                            std::size_t begin, std::size_t end, CodecState state) {
  Comparison comparison;
  comparison.add_decoding(block.subspan(begin / 2, (end - begin) / 2), samples.subspan(begin + 1, end - begin), state);
  return comparison.squared_error();
}

}  // namespace

std::string_view level_name(SearchLevel level) {
  switch (level) {
    case SearchLevel::fast: return "fast";
    case SearchLevel::normal: return "normal";
    case SearchLevel::best: return "best";
  }
  return "";
}

std::optional<SearchLevel> level_named(std::string_view name) {
  for (const SearchLevel level : {SearchLevel::fast, SearchLevel::normal, SearchLevel::best}) {
    if (level_name(level) == name) return level;
  }
  return std::nullopt;
}

SearchStats search_encode(std::span<const std::int16_t> samples, std::span<std::uint8_t> block,
                          const SearchOptions& options) {
  SearchStats stats;
  const std::size_t codes = 2 * block.size();
  if (codes == 0) return stats;
  const unsigned threads = std::max(options.threads, 1u);
  EncodeOptions greedy_options = encoder_options(samples.size(), threads);
  if (options.level == SearchLevel::fast) {
    encode_signal(samples, block, greedy_options);
    stats.squared_error = stats.searched_error = decoded_error(samples, block, 0, codes, {0, 0});
    stats.segments = 1;
    return stats;
  }
  const BeamConfig config = beam_config(options.level);
  const SignalKernel kernel(SignalReader{samples.data()}, nullptr);
  // Segments of whole bytes, each longer than the stretch its successor
  // meets it in.
  const std::size_t overlap = std::max<std::size_t>(options.overlap_codes, 2);
  const std::size_t length = options.segment_codes == 0 ? segment_codes : options.segment_codes;
  const SegmentPlan plan = plan_segments(codes, threads, 2 * overlap, std::max(length, 2 * overlap));
  std::vector<SegmentPath> paths(plan.segments);
  for (std::size_t s = 0; s < paths.size(); ++s) {
    paths[s].begin = plan.first_code(s);
    paths[s].end = plan.first_code(s) + plan.codes_in(s);
  }
  stats.segments = paths.size();

  // Each segment's search, and the greedy choice over it from the same kind
  // of guess: greedy runs meet soon, so that its error is known without a
  // pass over the whole signal.
  std::vector<GreedyRun> greedy_runs(paths.size());
  GroupQueue queue(paths.size());
  run_on_threads(std::min<std::size_t>(threads, paths.size()), [&](bool) {
    queue.take_all([&](std::size_t s) {
      const CodecState guess =
          to_codec_state(kernel.guess_start(paths[s].begin, EncodeOptions{}.warmup_codes, kernel.to_table({0, 0})),
                         nearest_code_tables);
      search_segment(config, samples, block, codes, overlap, paths[s], guess);
      greedy_runs[s] = greedy(kernel, paths[s].begin, paths[s].end, guess);
    });
  });

  // In order: each segment is joined to its predecessor's path at the first
  // code after which both are in the same state; a segment that never meets
  // it is searched again from the true state.
  for (std::size_t s = 1; s < paths.size(); ++s) {
    const SegmentPath& before = paths[s - 1];
    SegmentPath& path = paths[s];
    const std::size_t common = std::min(before.tail_states.size(), path.head.size());
    std::size_t meet = 0;
    while (meet < common && !(before.tail_states[meet] == path.head[meet])) ++meet;
    if (meet < common) {
      for (std::size_t k = 0; k <= meet; ++k) put_code(block, path.begin + k, before.tail[k]);
      stats.searched_error += before.tail_error[meet] - path.head_error[meet];
    } else {
      ++stats.segments_searched_again;
      search_segment(config, samples, block, codes, overlap, path, before.end_state);
    }
  }
  for (const SegmentPath& path : paths) stats.searched_error += path.error;

  std::uint64_t greedy_error = 0;
  for (std::size_t s = 0; s < paths.size(); ++s) {
    const CodecState truth = s == 0 ? CodecState{0, 0} : greedy_runs[s - 1].end;
    if (!(greedy_runs[s].start == truth)) greedy_runs[s] = greedy(kernel, paths[s].begin, paths[s].end, truth);
    greedy_error += greedy_runs[s].error;
  }
  // What the block decodes to, a segment at a time from the state the one
  // before ends in.
  std::vector<std::uint64_t> errors(paths.size());
  GroupQueue check(paths.size());
  run_on_threads(std::min<std::size_t>(threads, paths.size()), [&](bool) {
    check.take_all([&](std::size_t s) {
      const CodecState start = s == 0 ? CodecState{0, 0} : paths[s - 1].end_state;
      errors[s] = decoded_error(samples, block, paths[s].begin, paths[s].end, start);
    });
  });
  for (const std::uint64_t error : errors) stats.squared_error += error;
  // Never worse than the greedy choice: it costs little to make sure.
  if (greedy_error < stats.squared_error) {
    encode_signal(samples, block, greedy_options);
    stats.squared_error = stats.searched_error = greedy_error;
    stats.greedy_was_better = true;
  }
  return stats;
}

}  // namespace adp
