/*
 * Builds the byte sequences the tests feed in and the results they compare with. Every decoding
 * step here goes through rule_step, which pairs the new predictor with the new step index; the two
 * decoders and the redundancy check start it from predictor 0 and index 0 and feed it nibbles in
 * file order. Blocks for comparison come from the reference encoder's codes instead.
 */
#include "fixtures.hpp"

#include <algorithm>
#include <array>

#include "encode_reference.hpp"
#include "adp/adp.hpp"
#include "platform/output_file.hpp"

namespace testing_support {

Bytes pcm_bytes(std::span<const std::int16_t> samples) {
  Bytes bytes;
  bytes.reserve(2 * samples.size());
  for (const std::int16_t sample : samples) {
    // Masking makes negative samples come out as two's complement: -2 gives FE FF.
    bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
  }
  return bytes;
}

Bytes adp_file(const Bytes& data, std::uint32_t stated) {
  Bytes file(16 + data.size(), 0);
  // The stated length is written as given, even where it differs from the data's size, so that a
  // test can make a file with a wrong length. 300 is stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) file[i] = static_cast<std::uint8_t>((stated >> (8 * i)) & 0xFF);
  std::copy(data.begin(), data.end(), file.begin() + 16);
  return file;
}

Bytes adp_file(const Bytes& data) { return adp_file(data, static_cast<std::uint32_t>(data.size())); }

Bytes reference_block(std::span<const std::int16_t> samples) {
  const Bytes codes = adp::encode_samples(samples);
  // Two codes share a byte and the division rounds down, so three codes leave room for one byte
  // only.
  Bytes block(codes.size() / 2);
  adp::pack_codes(codes, block);
  return block;
}

adp::CodecState rule_step(adp::CodecState state, unsigned code) {
  return {adp::adpcm_ima_expand_nibble(static_cast<std::int8_t>(code), static_cast<std::int16_t>(state.step_index),
                                       state.predictor),
          adp::next_step_index(state.step_index, static_cast<int>(code))};
}

std::vector<std::int16_t> decode_mono_by_rule(const Bytes& block) {
  std::vector<std::int16_t> samples{0};
  adp::CodecState state{0, 0};
  for (const std::uint8_t byte : block) {
    // The high nibble is the earlier code: byte 7F is code 7, then code 15.
    for (const unsigned code : {unsigned{byte} >> 4, unsigned{byte} & 15u}) {
      state = rule_step(state, code);
      samples.push_back(static_cast<std::int16_t>(state.predictor));
    }
  }
  return samples;
}

std::vector<std::int16_t> decode_stereo_by_rule(const Bytes& block) {
  std::vector<std::int16_t> frames{0, 0};
  adp::CodecState first{0, 0}, second{0, 0};
  for (const std::uint8_t byte : block) {
    first = rule_step(first, unsigned{byte} >> 4);
    second = rule_step(second, unsigned{byte} & 15u);
    frames.push_back(static_cast<std::int16_t>(first.predictor));
    frames.push_back(static_cast<std::int16_t>(second.predictor));
  }
  return frames;
}

std::string first_redundant_code(const Bytes& block, bool stereo) {
  std::array<adp::CodecState, 2> states{adp::CodecState{0, 0}, adp::CodecState{0, 0}};
  for (std::size_t j = 0; j < 2 * block.size(); ++j) {
    // j counts nibbles, high one first; in stereo its parity also picks the channel, each with its
    // own state.
    const unsigned code = (block[j / 2] >> (j % 2 == 0 ? 4 : 0)) & 15u;
    adp::CodecState& state = states[stereo ? j % 2 : 0];
    const adp::CodecState next = rule_step(state, code);
    // At step index 0, for example, code 1 adds floor(7 / 16) = 0 and adjusts the index as code 0
    // does, so code 1 is reported there.
    for (unsigned lower = 0; lower < code; ++lower) {
      const adp::CodecState other = rule_step(state, lower);
      if (other.predictor == next.predictor && other.step_index == next.step_index) {
        return "code " + std::to_string(j) + " (" + std::to_string(code) + " at predictor " +
               std::to_string(state.predictor) + ", step index " + std::to_string(state.step_index) + "; lower " +
               std::to_string(lower) + " does the same)";
      }
    }
    state = next;
  }
  return "";
}

bool is_temporary_name(const std::string& name) { return name.find(platform::temporary_infix) != std::string::npos; }

}  // namespace testing_support
