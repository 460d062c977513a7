// Fuzzes the quality search: any bytes as samples, any level, tiny segments
// on threads. The codes must decode, by the rule, to exactly the track the
// search scored, and never lose to the greedy choice from the same start
// (but at the shaped level, whose plain error may be larger).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "require.hpp"

#include "encoder.hpp"
#include "reconstruct.hpp"
#include "search_encoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned control = data[0];
  std::vector<std::int16_t> samples;
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8))));
  }
  adp::SearchOptions options;
  constexpr adp::SearchLevel levels[] = {adp::SearchLevel::normal, adp::SearchLevel::best, adp::SearchLevel::shaped};
  options.level = levels[control % 3];
  options.threads = 1 + (control / 3) % 3;
  options.overlap_codes = 2 + (control / 9) % 8;
  options.segment_codes = control / 72 == 0 ? 0 : 2 * options.overlap_codes + (control / 72) * 6;
  std::vector<std::uint8_t> block(adp::data_block_size(samples.size()));
  const adp::SearchStats stats = adp::search_encode(samples, block, options);

  adp::CodecState state{0, 0};
  std::uint64_t error = 0;
  for (std::size_t j = 0; j < 2 * block.size(); ++j) {
    const unsigned code = (block[j / 2] >> (j % 2 == 0 ? 4 : 0)) & 15;
    state = {adp::adpcm_ima_expand_nibble(static_cast<std::int8_t>(code), static_cast<std::int16_t>(state.step_index),
                                          state.predictor),
             adp::next_step_index(state.step_index, static_cast<int>(code))};
    const std::int64_t e = samples[j + 1] - state.predictor;
    error += static_cast<std::uint64_t>(e * e);
  }
  require(stats.searched_error == error, "the codes decode to the track the search scored");
  require(stats.squared_error == error, "the reported error is the decoded one");

  if (options.level == adp::SearchLevel::shaped) return 0;
  std::vector<std::uint8_t> greedy_block(block.size());
  adp::SearchOptions greedy;
  greedy.level = adp::SearchLevel::fast;
  require(stats.squared_error <= adp::search_encode(samples, greedy_block, greedy).squared_error,
          "never worse than the greedy choice");
  return 0;
}
