#include "adp/start_state_encoder.hpp"

#include <stdexcept>

#include "adp/encoder.hpp"
#include "adp/format.hpp"

namespace adp {

std::vector<std::uint8_t> encode_from_start(std::span<const std::int16_t> samples, SearchLevel level,
                                            unsigned threads) {
  const std::uint64_t block_size = data_block_size(samples.size());
  if (block_size > max_data_length) throw std::length_error("too long for the ADP length field");
  std::vector<std::uint8_t> block(block_size);
  if (level == SearchLevel::fast) {
    encode_signal(samples, block, encoder_options(samples.size(), threads));
  } else {
    SearchOptions options;
    options.level = level;
    options.threads = threads;
    search_encode(samples, block, options);
  }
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
