#include "adp/adp.hpp"

#include <algorithm>

#include "code_readers.hpp"
#include "search_encoder.hpp"
#include "threads.hpp"

namespace adp {

Encoding encode_from_start(std::span<const std::int16_t> samples, SearchLevel level, unsigned threads,
                           const std::function<void(std::size_t, std::size_t)>& progress,
                           const BlockReady& block_ready) {
  const std::uint64_t block_size = data_block_size(samples.size());
  check_data_length(block_size);
  Encoding encoding{std::vector<std::uint8_t>(block_size), {}};
  SearchOptions options;
  options.level = level;
  options.threads = threads;
  options.progress = progress;
  options.block_ready = block_ready;
  encoding.decoded = search_encode(samples, encoding.block, options).decoded;
  return encoding;
}

namespace {

// One channel's codes for its samples 1 .. count, as a mono block (its codes
// two to a byte).
std::vector<std::uint8_t> channel_block(std::span<const std::int16_t> channel, std::size_t count, SearchLevel level,
                                        unsigned threads) {
  // A mono block holds an even number of codes: one more sample when needed.
  std::vector<std::int16_t> padded;
  if (count % 2 != 0) {
    padded.reserve(channel.size() + 1);
    padded.assign(channel.begin(), channel.end());
    padded.push_back(channel.back());
    channel = padded;
  }
  return encode_from_start(channel, level, threads).block;
}

// From this length on a channel is long enough to keep every thread busy
// by itself: the channels are then encoded one after the other, so that
// only one channel's working copy is held at a time.
constexpr std::size_t one_channel_at_a_time = std::size_t{22050} * 600;

}  // namespace

std::vector<std::uint8_t> encode_stereo_from_start(std::span<const std::int16_t> high,
                                                   std::span<const std::int16_t> low, SearchLevel level,
                                                   unsigned threads) {
  const std::size_t frames = std::min(high.size(), low.size());
  const std::size_t count = frames == 0 ? 0 : frames - 1;
  check_data_length(count);
  const std::span<const std::int16_t> channels[2] = {high.first(frames), low.first(frames)};
  std::vector<std::uint8_t> blocks[2];
  if (frames >= one_channel_at_a_time || threads < 2) {
    for (std::size_t c = 0; c < 2; ++c) blocks[c] = channel_block(channels[c], count, level, threads);
  } else {
    // Both at once, on half the threads each.
    GroupQueue queue(2);
    run_on_threads(2, [&](bool) {
      queue.take_all([&](std::size_t c) { blocks[c] = channel_block(channels[c], count, level, threads / 2); });
    });
  }
  const MonoCodes first{blocks[0].data()}, second{blocks[1].data()};
  std::vector<std::uint8_t> block(count);
  for (std::size_t j = 0; j < count; ++j) block[j] = code_byte(first.code(j), second.code(j));
  return block;
}

Comparison compare_from_start(std::span<const std::uint8_t> block, std::span<const std::int16_t> signal,
                              unsigned threads) {
  Comparison comparison;
  if (signal.empty()) return comparison;
  const std::int16_t start = 0;
  comparison.add(signal.first(1), {&start, 1});
  comparison.add_decoding(block, signal.subspan(1), {0, 0}, threads);  // 2B + 1 <= the signal's samples
  return comparison;
}

std::array<Comparison, 2> compare_stereo_from_start(std::span<const std::uint8_t> block,
                                                    std::span<const std::int16_t> high,
                                                    std::span<const std::int16_t> low) {
  std::array<Comparison, 2> channel;
  const std::span<const std::int16_t> given[2] = {high, low};
  if (high.empty()) return channel;
  const std::int16_t start = 0;  // the decoder's state before the first byte
  for (std::size_t c = 0; c < 2; ++c) channel[c].add(given[c].first(1), {&start, 1});
  constexpr std::size_t slice = std::size_t{1} << 16;
  std::vector<std::int16_t> decoded(2 * std::min(slice, block.size())), played(std::min(slice, block.size()));
  StereoState states{};
  for (std::size_t at = 0; at < block.size(); at += slice) {
    const auto piece = block.subspan(at, std::min(slice, block.size() - at));
    states = decode_stereo_continued(piece, std::span(decoded).first(2 * piece.size()), states);
    for (std::size_t c = 0; c < 2; ++c) {
      for (std::size_t f = 0; f < piece.size(); ++f) played[f] = decoded[2 * f + c];
      channel[c].add(given[c].subspan(at + 1, piece.size()), std::span(played).first(piece.size()));
    }
  }
  return channel;
}

}  // namespace adp
