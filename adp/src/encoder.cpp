#include "adp/encoder.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "adp/code_search.hpp"
#include "adp/pcm.hpp"

namespace adp {
namespace {

// Code j is chosen for sample j + 1. `first` and `count` are even, so whole
// bytes are written.
EncoderState encode_span(const std::uint8_t* pcm, std::size_t first, std::size_t count,
                         EncoderState state, std::uint8_t* block) {
  for (std::size_t j = first; j < first + count; j += 2) {
    const SearchResult high = search_code(sample_at(pcm, j + 1), state);
    const SearchResult low = search_code(sample_at(pcm, j + 2), high.next);
    block[j / 2] = static_cast<std::uint8_t>((high.code << 4) | low.code);
    state = low.next;
  }
  return state;
}

EncoderState advance_span(const std::uint8_t* pcm, std::size_t first, std::size_t count,
                          EncoderState state) {
  for (std::size_t j = first; j < first + count; ++j) {
    state = search_code(sample_at(pcm, j + 1), state).next;
  }
  return state;
}

struct Segment {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<EncoderState> kept;  // state before codes begin, begin + C, ...
  EncoderState end_state;
};

void encode_segment(const std::uint8_t* pcm, std::uint8_t* block, const EncodeOptions& options,
                    Segment& segment) {
  const std::size_t warmup_start =
      segment.begin > options.warmup_codes ? segment.begin - options.warmup_codes : 0;
  // Before code j the predictor has been tracking sample j, the best guess.
  EncoderState state{sample_at(pcm, warmup_start), 0};
  state = advance_span(pcm, warmup_start, segment.begin - warmup_start, state);
  const std::size_t step = options.checkpoint_codes;
  for (std::size_t at = segment.begin; at < segment.end; at += step) {
    segment.kept.push_back(state);
    state = encode_span(pcm, at, std::min(step, segment.end - at), state, block);
  }
  segment.end_state = state;
}

// Encodes `segment` again from the true state `state` until it meets a kept
// state; returns the true state at the segment's end.
EncoderState resync_segment(const std::uint8_t* pcm, std::uint8_t* block,
                            const EncodeOptions& options, const Segment& segment,
                            EncoderState state, EncodeStats& stats) {
  const std::size_t step = options.checkpoint_codes;
  std::size_t kept = 0;
  for (std::size_t at = segment.begin; at < segment.end; at += step, ++kept) {
    if (segment.kept[kept] == state) return segment.end_state;
    const std::size_t count = std::min(step, segment.end - at);
    state = encode_span(pcm, at, count, state, block);
    stats.recoded_codes += count;
  }
  return state;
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
  const EncoderState initial{sample_at(pcm.data(), 0), 0};
  const unsigned threads = std::max(options.threads, 1u);
  if (threads == 1 && options.segment_codes == 0) {
    encode_span(pcm.data(), 0, codes, initial, block.data());
    stats.segments = 1;
    return stats;
  }

  std::size_t length = options.segment_codes ? options.segment_codes : (codes + threads - 1) / threads;
  length += length % 2;
  EncodeOptions effective = options;
  effective.checkpoint_codes = std::max<std::size_t>(2, options.checkpoint_codes + options.checkpoint_codes % 2);

  std::vector<Segment> segments((codes + length - 1) / length);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    segments[i].begin = i * length;
    segments[i].end = std::min(codes, (i + 1) * length);
  }
  stats.segments = segments.size();

  std::atomic<std::size_t> next{1};
  auto work = [&] {
    for (std::size_t i = next++; i < segments.size(); i = next++) {
      encode_segment(pcm.data(), block.data(), effective, segments[i]);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads, same bytes
    }
  }
  // The first segment starts from the true state, so it needs no guess.
  EncoderState truth = encode_span(pcm.data(), 0, segments[0].end, initial, block.data());
  work();
  for (std::thread& thread : pool) thread.join();

  for (std::size_t i = 1; i < segments.size(); ++i) {
    truth = resync_segment(pcm.data(), block.data(), effective, segments[i], truth, stats);
  }
  return stats;
}

}  // namespace adp
