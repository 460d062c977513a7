// The decoder, divided among threads, against decoding one code after the
// other with the reconstruction rule.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "adp/adp.hpp"
#include "encoder.hpp"
#include "reconstruct.hpp"
#include "fixtures.hpp"
#include "signals.hpp"

namespace {

using testing_support::Bytes;

// Encoded signals stay in range; random codes and full-scale squares drive
// the predictor into both clamping limits again and again; a long run of the
// largest upward code moves a segment by far more than 32 bits hold.
std::vector<Bytes> blocks() {
  std::vector<Bytes> result = {
      {}, {0x77}, signals::random_bytes(1, 1), signals::random_bytes(700001, 2), Bytes(700001, 0x77)};
  for (signals::Kind kind : {signals::Kind::speech, signals::Kind::square, signals::Kind::alternating}) {
    const auto samples = signals::generate(kind, 600001, 3);
    const Bytes pcm = testing_support::pcm_bytes(samples);
    Bytes block(adp::data_block_size(samples.size()));
    adp::encode_pcm(pcm, block, {});
    result.push_back(block);
  }
  return result;
}

// And the samples it says are ready are already final when it says so.
TEST(DecodeMono, GivesTheSameSamplesOnAnyNumberOfThreads) {
  for (const Bytes& block : blocks()) {
    const std::vector<std::int16_t> expected = testing_support::decode_mono_by_rule(block);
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

// An odd number of bytes leaves the last frame outside any pair of bytes.
TEST(DecodeStereo, DecodesEachNibbleAsAChannelOfItsOwn) {
  for (const Bytes& block :
       {Bytes{}, Bytes{0x7F}, signals::random_bytes(300001, 9), signals::random_bytes(300000, 8)}) {
    const std::vector<std::int16_t> expected = testing_support::decode_stereo_by_rule(block);
    for (unsigned threads : {1u, 15u}) {
      std::vector<std::int16_t> frames(2 * adp::stereo_frame_count(block.size()), 12345);
      std::uint64_t told = 0;
      adp::decode_stereo(block, frames, threads, [&](std::uint64_t end) { told = end; });
      ASSERT_EQ(told, frames.size());
      ASSERT_EQ(frames, expected) << block.size() << " bytes, " << threads << " threads";
    }
  }
}

// A long block decoded a piece at a time, each piece on threads from the
// state the one before ended in, gives the samples of one decoding.
TEST(DecodeInPieces, GivesTheSamplesOfOneDecoding) {
  const Bytes block = signals::random_bytes(900001, 4);
  const std::vector<std::int16_t> mono = testing_support::decode_mono_by_rule(block);
  const std::vector<std::int16_t> stereo = testing_support::decode_stereo_by_rule(block);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{77777}, std::size_t{300000}}) {
    for (const unsigned threads : {1u, 7u}) {
      SCOPED_TRACE(std::to_string(piece) + " bytes a piece, " + std::to_string(threads) + " threads");
      std::vector<std::int16_t> samples = {0}, frames = {0, 0};
      adp::CodecState state{0, 0};
      adp::StereoState states{};
      for (std::size_t at = 0; at < block.size() && (piece > 1 || at < 1000); at += piece) {
        const std::span<const std::uint8_t> part(block.data() + at, std::min(piece, block.size() - at));
        std::vector<std::int16_t> decoded(2 * part.size()), decoded_frames(2 * part.size());
        std::uint64_t told = 0;
        state = adp::decode_mono_continued(part, decoded, state, threads, [&](std::uint64_t end) { told = end; });
        EXPECT_EQ(told, decoded.size());
        states = adp::decode_stereo_continued(part, decoded_frames, states, threads);
        samples.insert(samples.end(), decoded.begin(), decoded.end());
        frames.insert(frames.end(), decoded_frames.begin(), decoded_frames.end());
      }
      ASSERT_EQ(samples, std::vector<std::int16_t>(mono.begin(), mono.begin() + samples.size()));
      ASSERT_EQ(frames, std::vector<std::int16_t>(stereo.begin(), stereo.begin() + frames.size()));
      if (piece > 1) {  // the whole block: the states it ends in
        adp::CodecState after{0, 0}, high{0, 0}, low{0, 0};
        for (const std::uint8_t byte : block) {
          after = testing_support::rule_step(testing_support::rule_step(after, byte >> 4u), byte & 15u);
          high = testing_support::rule_step(high, byte >> 4u);
          low = testing_support::rule_step(low, byte & 15u);
        }
        EXPECT_EQ(state, after);
        EXPECT_EQ(states.first, high);
        EXPECT_EQ(states.second, low);
      }
    }
  }
}

}  // namespace

// What a block decodes to against a signal, figured on any number of threads
// and in pieces of the block, is what decoding by the rule gives: the same
// sums, peak and count.
TEST(CompareFromStart, GivesTheFiguresOfTheRuleOnAnyNumberOfThreads) {
  std::vector<Bytes> cases = blocks();
  cases.push_back(signals::random_bytes(2500001, 4));  // more than one piece on many threads
  for (const Bytes& block : cases) {
    const std::vector<std::int16_t> signal = signals::generate(signals::Kind::noise, 2 * block.size() + 1, 5);
    const std::vector<std::int16_t> decoded = testing_support::decode_mono_by_rule(block);
    adp::Comparison by_rule;
    by_rule.add(signal, decoded);
    for (unsigned threads : {1u, 2u, 7u, 15u}) {
      const adp::Comparison compared = adp::compare_from_start(block, signal, threads);
      EXPECT_EQ(compared.samples(), by_rule.samples()) << block.size() << " bytes, " << threads << " threads";
      EXPECT_EQ(compared.squared_error(), by_rule.squared_error()) << block.size() << " bytes, " << threads;
      EXPECT_EQ(compared.peak_error(), by_rule.peak_error()) << block.size() << " bytes, " << threads;
      EXPECT_EQ(compared.snr_db(), by_rule.snr_db()) << block.size() << " bytes, " << threads;
    }
  }
}
