#include "adp/search_encoder.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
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

// The searches' segments follow the length of the signal, never the number
// of threads: a join is close to the search over the whole signal but not
// always equal to it, so a plan that followed the threads would make the
// bytes depend on the machine. 64 segments where the signal is long enough,
// so that a second of sound keeps 16 processors busy, and none shorter than
// 1,024 codes or longer than 65,536 (a join costs a little; so does the
// overlap).
std::size_t segment_length(std::size_t codes) { return std::clamp<std::size_t>(codes / 64, 1024, 65536); }

// How far a segment's search reaches into the next one: a quarter of it, up
// to 8,192 codes. Shorter overlaps find worse joins: measured on real
// recordings, a fixed 256 codes lost 0.08 dB on 30 s of music.
std::size_t overlap_length(std::size_t segment) { return std::min<std::size_t>(segment / 4, 8192); }

void put_code(std::span<std::uint8_t> block, std::size_t j, unsigned code) {
  std::uint8_t& byte = block[j / 2];
  byte = static_cast<std::uint8_t>(j % 2 == 0 ? (byte & 0x0F) | (code << 4) : (byte & 0xF0) | code);
}

// One segment's search: its codes go into the block; the first stretch of
// its path and its codes past its end are kept, to be joined to its
// neighbours.
struct SegmentPath {
  std::size_t begin = 0, end = 0;         // the codes it owns
  std::vector<CodecState> head;           // the state after each of its first codes
  std::vector<std::uint64_t> head_error;  // the squared error the search saw, up to each of them
  std::vector<std::int64_t> head_sum;     // and the sum of the errors
  std::uint64_t error = 0;                // both over all its own codes
  std::int64_t sum = 0;
  std::vector<std::uint8_t> tail;  // its codes past its end, into the next segment
};

void search_segment(const BeamConfig& config, std::span<const std::int16_t> samples, std::span<std::uint8_t> block,
                    std::size_t codes, std::size_t overlap_codes, SegmentPath& path, CodecState start) {
  const std::size_t reach = std::min(codes, path.end + overlap_codes);
  path.head.clear();
  path.head_error.clear();
  path.head_sum.clear();
  path.error = 0;
  path.sum = 0;
  path.tail.clear();
  CodecState state = start;
  // Exhaustive at the start of the signal only: a guessed start gains
  // nothing from it.
  BeamConfig segment_config = config;
  if (path.begin != 0) segment_config.exact_codes = 0;
  BeamSearch search(segment_config, samples);
  search.run(path.begin, reach - path.begin, start, [&](std::size_t j, unsigned code, std::int32_t value) {
    if (j >= path.end) {
      path.tail.push_back(static_cast<std::uint8_t>(code));
      return;
    }
    state = decode_step(state, code);
    const std::int64_t e = samples[j + 1] - value;
    path.error += static_cast<std::uint64_t>(e * e);
    path.sum += e;
    if (j < path.begin + overlap_codes) {
      path.head.push_back(state);
      path.head_error.push_back(path.error);
      path.head_sum.push_back(path.sum);
    }
    put_code(block, j, code);
  });
}

// Where a segment takes over from its predecessor, whose codes reach into
// it: after code `path.begin + last_shared`, the cheapest point at which
// the two paths are at one step index. From there the segment's own codes
// decode to its own track moved by the difference of the predictors, d,
// until the predictor reaches a limit: sum (e - d)^2 = sum e^2 - 2 d sum e
// + n d^2 over its remaining codes. Where the two meet, d is 0.
struct Join {
  std::size_t last_shared = 0;
  std::uint64_t error = std::numeric_limits<std::uint64_t>::max();  // over the segment, as joined
  bool found() const { return error != std::numeric_limits<std::uint64_t>::max(); }
};

Join find_join(std::span<const std::int16_t> samples, const SegmentPath& before, const SegmentPath& path,
               CodecState truth) {
  Join join;
  CodecState state = truth;
  std::uint64_t shared_error = 0;
  const std::size_t common = std::min(before.tail.size(), path.head.size());
  for (std::size_t k = 0; k < common; ++k) {
    state = decode_step(state, before.tail[k]);
    const std::int64_t e = samples[path.begin + k + 1] - state.predictor;
    shared_error += static_cast<std::uint64_t>(e * e);
    if (state.step_index != path.head[k].step_index) continue;
    const std::int64_t d = state.predictor - path.head[k].predictor;
    const auto rest = static_cast<std::int64_t>(path.end - path.begin - k - 1);
    const auto own_error = static_cast<std::int64_t>(path.error - path.head_error[k]);
    const std::int64_t own_sum = path.sum - path.head_sum[k];
    const auto error = shared_error + static_cast<std::uint64_t>(own_error - 2 * d * own_sum + rest * d * d);
    if (error < join.error) join = {k, error};
  }
  return join;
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
  const std::size_t length = options.segment_codes == 0 ? segment_length(codes) : options.segment_codes;
  const std::size_t overlap =
      std::max<std::size_t>(options.overlap_codes == 0 ? overlap_length(length) : options.overlap_codes, 2);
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
  std::atomic<std::size_t> searched{0};
  run_on_threads(std::min<std::size_t>(threads, paths.size()), [&](bool) {
    queue.take_all([&](std::size_t s) {
      const CodecState guess =
          to_codec_state(kernel.guess_start(paths[s].begin, EncodeOptions{}.warmup_codes, kernel.to_table({0, 0})),
                         nearest_code_tables);
      search_segment(config, samples, block, codes, overlap, paths[s], guess);
      greedy_runs[s] = greedy(kernel, paths[s].begin, paths[s].end, guess);
      if (options.progress) options.progress(++searched, paths.size());
    });
  });

  // In order, from the true state at each segment's start: the segment is
  // joined to its predecessor's codes where that costs least, and written
  // as it decodes. Where its predictor reached a limit of the range, the
  // error is not the one reckoned: a limit pulls the track back towards the
  // segment's own, and the join stands if it decodes no worse than
  // reckoned. One that cannot be joined, at one step index or within that,
  // is searched again from the true state.
  CodecState truth{0, 0};
  for (std::size_t s = 0; s < paths.size(); ++s) {
    SegmentPath& path = paths[s];
    const CodecState start = truth;
    const auto decode = [&] {
      Comparison comparison;
      truth = comparison.add_decoding(block.subspan(path.begin / 2, (path.end - path.begin) / 2),
                                      samples.subspan(path.begin + 1, path.end - path.begin), start);
      return comparison.squared_error();
    };
    std::uint64_t searched = path.error;
    bool joined = false;
    if (s > 0) {
      const Join join = find_join(samples, paths[s - 1], path, start);
      if (join.found()) {
        for (std::size_t k = 0; k <= join.last_shared; ++k) put_code(block, path.begin + k, paths[s - 1].tail[k]);
        searched = join.error;
        joined = true;
      }
    }
    std::uint64_t error = decode();
    if (joined && error < searched) searched = error;
    if (error != searched) {
      ++stats.segments_searched_again;
      search_segment(config, samples, block, codes, overlap, path, start);
      searched = path.error;
      error = decode();
    }
    stats.searched_error += searched;
    stats.squared_error += error;
  }

  std::uint64_t greedy_error = 0;
  for (std::size_t s = 0; s < paths.size(); ++s) {
    const CodecState greedy_truth = s == 0 ? CodecState{0, 0} : greedy_runs[s - 1].end;
    if (!(greedy_runs[s].start == greedy_truth))
      greedy_runs[s] = greedy(kernel, paths[s].begin, paths[s].end, greedy_truth);
    greedy_error += greedy_runs[s].error;
  }
  // Never worse than the greedy choice: it costs little to make sure.
  if (greedy_error < stats.squared_error) {
    encode_signal(samples, block, greedy_options);
    stats.squared_error = stats.searched_error = greedy_error;
    stats.greedy_was_better = true;
  }
  return stats;
}

}  // namespace adp
