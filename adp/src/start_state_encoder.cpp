/*
 * Encodes mono and stereo signals into data blocks, and measures a block against its signal from
 * the decoder state {0, 0}. Stereo is built from two separate mono encodings, whose codes are
 * unpacked to one a byte and then paired into one byte per instant. The first sample of a signal
 * has no code of its own, so n stereo frames give n - 1 bytes.
 */
#include "adp/start_state_encoder.hpp"

#include <algorithm>
#include <stdexcept>

#include "adp/code_readers.hpp"
#include "adp/encoder.hpp"
#include "adp/format.hpp"
#include "adp/threads.hpp"

namespace adp {

std::vector<std::uint8_t> encode_from_start(std::span<const std::int16_t> samples, SearchLevel level, unsigned threads,
                                            const std::function<void(std::size_t, std::size_t)>& progress) {
  const std::uint64_t block_size = data_block_size(samples.size());
  if (block_size > max_data_length) throw std::length_error("too long for the ADP length field");
  std::vector<std::uint8_t> block(block_size);
  if (level == SearchLevel::fast) {
    // This way reports no progress, and it skips the decoding pass with which search_encode
    // measures the error, a figure not needed here.
    encode_signal(samples, block, encoder_options(samples.size(), threads));
  } else {
    SearchOptions options;
    options.level = level;
    options.threads = threads;
    options.progress = progress;
    search_encode(samples, block, options);
  }
  return block;
}

namespace {

// One channel's codes, one a byte, for its samples 1 .. count.
std::vector<std::uint8_t> channel_codes(std::span<const std::int16_t> channel, std::size_t count, SearchLevel level,
                                        unsigned threads) {
  // A mono block holds an even number of codes: one more sample when needed.
  std::vector<std::int16_t> padded;
  // With 6 frames the count is 5: repeating the last sample makes 7 samples, hence 6 codes in 3
  // bytes, and the loop below leaves the sixth code out. An odd count means at least two frames,
  // so there is a last sample to repeat.
  if (count % 2 != 0) {
    padded.assign(channel.begin(), channel.end());
    padded.push_back(channel.back());
    channel = padded;
  }
  const std::vector<std::uint8_t> block = encode_from_start(channel, level, threads);
  std::vector<std::uint8_t> codes(count);
  const MonoCodes block_codes{block.data()};
  for (std::size_t j = 0; j < count; ++j) codes[j] = static_cast<std::uint8_t>(block_codes.code(j));
  return codes;
}

}  // namespace

std::vector<std::uint8_t> encode_stereo_from_start(std::span<const std::int16_t> high,
                                                   std::span<const std::int16_t> low, SearchLevel level,
                                                   unsigned threads) {
  const std::size_t frames = std::min(high.size(), low.size());
  // Without the test for zero, the unsigned subtraction would wrap round to a huge count.
  const std::size_t count = frames == 0 ? 0 : frames - 1;
  if (count > max_data_length) throw std::length_error("too long for the ADP length field");
  std::vector<std::uint8_t> codes[2];
  const std::span<const std::int16_t> channels[2] = {high.first(frames), low.first(frames)};
  // The channels share the threads: 5 threads give each channel 2, while a single thread encodes
  // one channel after the other.
  const unsigned half = std::max(threads / 2, 1u);
  GroupQueue queue(2);
  run_on_threads(threads >= 2 ? 2 : 1, [&](bool) {
    queue.take_all([&](std::size_t c) { codes[c] = channel_codes(channels[c], count, level, half); });
  });
  std::vector<std::uint8_t> block(count);
  // Codes 0xA and 0x3 make the byte 0xA3, the first channel in the high nibble.
  for (std::size_t j = 0; j < count; ++j) block[j] = static_cast<std::uint8_t>((codes[0][j] << 4) | codes[1][j]);
  return block;
}

Comparison compare_from_start(std::span<const std::uint8_t> block, std::span<const std::int16_t> signal) {
  Comparison comparison;
  if (signal.empty()) return comparison;
  const std::int16_t start = 0;
  // The first sample is set against the starting predictor, 0, so that its error counts too
  // although no code stands for it.
  comparison.add(signal.first(1), {&start, 1});
  comparison.add_decoding(block, signal.subspan(1), {0, 0});  // 2B + 1 <= the signal's samples
  return comparison;
}

}  // namespace adp
