#include "adp/start_state_encoder.hpp"

#include <algorithm>
#include <stdexcept>

#include "adp/encoder.hpp"
#include "adp/format.hpp"
#include "adp/wav.hpp"

namespace adp {

std::vector<std::uint8_t> encode_from_start(std::span<std::int16_t> samples, SearchLevel level, unsigned threads) {
  const std::uint64_t block_size = data_block_size(samples.size());
  if (block_size > max_data_length) throw std::length_error("too long for the ADP length field");
  std::vector<std::uint8_t> block(block_size);
  if (level != SearchLevel::greedy) {
    SearchOptions options;
    options.level = level;
    options.threads = threads;
    search_encode(samples, block, options);
    return block;
  }
  // The greedy encoder takes its first sample as the state it starts from;
  // the game's decoder starts from predictor 0, so that is what it is given.
  const std::int16_t first = samples.empty() ? 0 : samples[0];
  if (!samples.empty()) samples[0] = 0;
  to_little_endian(samples);
  EncodeOptions options;
  options.threads = encoder_threads(samples.size(), threads);
  if (options.threads == 1) {
    // A short file on one thread: four chains in lockstep still pay, with
    // shorter segments and warm-ups than a long file's threads need.
    options.segment_codes = std::max<std::size_t>(8192, samples.size() / 4 + 1);
    options.warmup_codes = 2048;
    options.checkpoint_codes = 1024;
  }
  encode_pcm({reinterpret_cast<const std::uint8_t*>(samples.data()), 2 * samples.size()}, block, options);
  to_little_endian(samples);  // back to the host's order
  if (!samples.empty()) samples[0] = first;
  return block;
}

Comparison compare_from_start(std::span<const std::uint8_t> block, std::span<const std::int16_t> signal) {
  Comparison comparison;
  if (signal.empty()) return comparison;
  const std::int16_t start = 0;
  comparison.add(signal.first(1), {&start, 1});
  comparison.add_decoding(block, signal.subspan(1), {0, 0});  // 2B + 1 <= the signal's samples
  return comparison;
}

}  // namespace adp
