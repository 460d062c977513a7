// The decoder, divided among threads, against decoding one code after the
// other with the reconstruction rule.
#include <gtest/gtest.h>

#include <vector>

#include "adp/decoder.hpp"
#include "adp/encoder.hpp"
#include "adp/reconstruct.hpp"
#include "signals.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

adp::CodecState step(adp::CodecState state, unsigned code) {
  return {adp::adpcm_ima_expand_nibble(static_cast<std::int8_t>(code), static_cast<std::int16_t>(state.step_index),
                                       state.predictor),
          adp::next_step_index(state.step_index, static_cast<int>(code))};
}

std::vector<std::int16_t> one_by_one(const Bytes& block) {
  std::vector<std::int16_t> samples{0};
  adp::CodecState state{0, 0};
  for (std::uint8_t byte : block) {
    for (const unsigned code : {unsigned{byte} >> 4, unsigned{byte} & 15u}) {
      state = step(state, code);
      samples.push_back(static_cast<std::int16_t>(state.predictor));
    }
  }
  return samples;
}

// Encoded signals stay in range; random codes and full-scale squares drive
// the predictor into both clamping limits again and again; a long run of the
// largest upward code moves a segment by far more than 32 bits hold.
std::vector<Bytes> blocks() {
  std::vector<Bytes> result = {{}, {0x77}, signals::random_bytes(1, 1), signals::random_bytes(700001, 2),
                               Bytes(700001, 0x77)};
  for (signals::Kind kind : {signals::Kind::speech, signals::Kind::square, signals::Kind::alternating}) {
    const auto samples = signals::generate(kind, 600001, 3);
    Bytes pcm;
    for (std::int16_t s : samples) {
      pcm.push_back(static_cast<std::uint8_t>(s & 0xFF));
      pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    Bytes block(adp::data_block_size(samples.size()));
    adp::encode_pcm(pcm, block, {});
    result.push_back(block);
  }
  return result;
}

// And the samples it says are ready are already final when it says so.
TEST(DecodeMono, GivesTheSameSamplesOnAnyNumberOfThreads) {
  for (const Bytes& block : blocks()) {
    const std::vector<std::int16_t> expected = one_by_one(block);
    for (unsigned threads : {1u, 2u, 7u, 15u}) {
      std::vector<std::int16_t> samples(adp::mono_sample_count(block.size()), 12345);
      std::uint64_t told = 0;
      adp::decode_mono(block, samples, threads, [&](std::uint64_t end) {
        ASSERT_GT(end, told);
        ASSERT_LE(end, samples.size());
        for (; told < end; ++told) ASSERT_EQ(samples[told], expected[told]) << "sample " << told << " told early";
      });
      ASSERT_EQ(told, samples.size()) << block.size() << " bytes, " << threads << " threads";
      ASSERT_EQ(samples, expected) << block.size() << " bytes, " << threads << " threads";
    }
  }
}

// Frame by frame, each nibble stepping its own channel: the high nibble the
// first channel, the low one the second. An odd number of bytes leaves the
// last frame outside any pair of bytes.
std::vector<std::int16_t> stereo_one_by_one(const Bytes& block) {
  std::vector<std::int16_t> frames{0, 0};
  adp::CodecState first{0, 0}, second{0, 0};
  for (std::uint8_t byte : block) {
    first = step(first, unsigned{byte} >> 4);
    second = step(second, unsigned{byte} & 15u);
    frames.push_back(static_cast<std::int16_t>(first.predictor));
    frames.push_back(static_cast<std::int16_t>(second.predictor));
  }
  return frames;
}

TEST(DecodeStereo, DecodesEachNibbleAsAChannelOfItsOwn) {
  for (const Bytes& block : {Bytes{}, Bytes{0x7F}, signals::random_bytes(300001, 9), signals::random_bytes(300000, 8)}) {
    const std::vector<std::int16_t> expected = stereo_one_by_one(block);
    for (unsigned threads : {1u, 15u}) {
      std::vector<std::int16_t> frames(2 * adp::stereo_frame_count(block.size()), 12345);
      std::uint64_t told = 0;
      adp::decode_stereo(block, frames, threads, [&](std::uint64_t end) { told = end; });
      ASSERT_EQ(told, frames.size());
      ASSERT_EQ(frames, expected) << block.size() << " bytes, " << threads << " threads";
    }
  }
}

}  // namespace
