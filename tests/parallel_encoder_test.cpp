// The encoder that the programs run (fast search, segments on threads)
// against the exhaustive encoder and pack_codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "encode_reference.hpp"
#include "encoder.hpp"
#include "adp/adp.hpp"
#include "fixtures.hpp"
#include "signals.hpp"

namespace {

using testing_support::pcm_bytes;
using testing_support::reference_block;

std::vector<std::uint8_t> encoded(const std::vector<std::int16_t>& samples, const adp::EncodeOptions& options,
                                  adp::EncodeStats* stats = nullptr) {
  const std::vector<std::uint8_t> pcm = pcm_bytes(samples);
  std::vector<std::uint8_t> block(adp::data_block_size(samples.size()), 0xEE);
  const adp::EncodeStats result = adp::encode_pcm(pcm, block, options);
  if (stats) *stats = result;
  return block;
}

adp::EncodeOptions options(unsigned threads, std::size_t segment, std::size_t warmup, std::size_t checkpoint) {
  adp::EncodeOptions o;
  o.threads = threads;
  o.segment_codes = segment;
  o.warmup_codes = warmup;
  o.checkpoint_codes = checkpoint;
  return o;
}

TEST(DataBlockSize, DropsTheSeedSampleAndAnOddLastCode) {
  const std::uint64_t expected[] = {0, 0, 0, 1, 1, 2, 2, 3};
  for (std::uint64_t n = 0; n < 8; ++n) EXPECT_EQ(adp::data_block_size(n), expected[n]) << n;
  EXPECT_EQ(adp::data_block_size(8589934591ull), 4294967295ull);
}

TEST(EncodePcm, ShortInputsMatchTheReference) {
  for (std::size_t count = 0; count < 40; ++count) {
    const auto samples = signals::generate(signals::Kind::noise, count, 7);
    for (const adp::EncodeOptions& o : {options(1, 0, 4096, 1024), options(4, 2, 0, 2), options(3, 4, 3, 2)}) {
      EXPECT_EQ(encoded(samples, o), reference_block(samples)) << count << " samples";
    }
  }
}

class EncodePcmSignals : public ::testing::TestWithParam<signals::Kind> {};

TEST_P(EncodePcmSignals, EverySegmentLayoutGivesTheSequentialBytes) {
  const auto samples = signals::generate(GetParam(), 150001, 3);
  const auto expected = reference_block(samples);
  // Segments from one byte up, warm-ups from none (start from a raw guess)
  // to long, checkpoints from every byte to sparse.
  const adp::EncodeOptions layouts[] = {options(1, 0, 4096, 1024),
                                        options(8, 0, 4096, 1024),
                                        options(4, 2, 0, 2),
                                        options(4, 6, 1, 4),
                                        options(5, 1000, 0, 64),
                                        options(3, 4098, 16, 1024),
                                        options(15, 65536, 4096, 1024),
                                        options(2, 149998, 0, 2)};
  for (const adp::EncodeOptions& layout : layouts) {
    EXPECT_EQ(encoded(samples, layout), expected)
        << "threads " << layout.threads << ", segment " << layout.segment_codes << ", warm-up " << layout.warmup_codes
        << ", checkpoints every " << layout.checkpoint_codes;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EncodePcmSignals, ::testing::ValuesIn(signals::all_kinds),
                         [](const auto& info) { return std::string(signals::name(info.param)); });

// Alternating extremes lock the true run into the cycle 4560 / -9775 at step
// index 88. A run that starts at the extremes is clamped into another
// cycle, 32767 / 18432, and the two never meet: every segment after the
// first has to be encoded again, and the bytes must still be right.
TEST(EncodePcm, RunsThatNeverMeetAreEncodedAgainInFull) {
  std::vector<std::int16_t> samples{0};
  for (int k = 0; k < 40000; ++k) samples.push_back(k % 2 ? -32768 : 32767);
  adp::EncodeStats stats;
  const std::size_t segment = 4000;
  const auto block = encoded(samples, options(4, segment, 512, 100), &stats);
  EXPECT_EQ(block, reference_block(samples));
  EXPECT_EQ(stats.segments, 10u);
  EXPECT_EQ(stats.reencoded_codes, 2 * block.size() - segment);
}

TEST(EncodePcm, SpeechRunsMeetSoon) {
  const auto samples = signals::generate(signals::Kind::speech, 22050 * 20, 5);
  adp::EncodeStats stats;
  encoded(samples, options(8, 50000, 4096, 1024), &stats);
  EXPECT_EQ(stats.segments, 9u);
  // At most one stretch between checkpoints for each segment after the first.
  EXPECT_LE(stats.reencoded_codes, 8u * 1024);
}

// Long enough for several of the pieces in which the input is read.
class EncodeWhileReading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    samples_ = new std::vector<std::int16_t>(signals::generate(signals::Kind::speech, 6000001, 11));
    expected_ = new std::vector<std::uint8_t>(reference_block(*samples_));
  }
  static void TearDownTestSuite() {
    delete samples_;
    delete expected_;
  }
  static std::vector<std::int16_t>* samples_;
  static std::vector<std::uint8_t>* expected_;
};

std::vector<std::int16_t>* EncodeWhileReading::samples_ = nullptr;
std::vector<std::uint8_t>* EncodeWhileReading::expected_ = nullptr;

TEST_F(EncodeWhileReading, GivesTheSameBytesAndFillsTheWholeBuffer) {
  const std::vector<std::uint8_t> source = pcm_bytes(*samples_);
  for (unsigned threads : {1u, 3u, 15u}) {
    std::vector<std::uint8_t> pcm(source.size(), 0xEE);
    std::vector<std::uint8_t> block(expected_->size(), 0xEE);
    adp::EncodeOptions o;
    o.threads = threads;
    const bool read = adp::encode_pcm(pcm, block, o, [&](std::size_t offset, std::size_t size) {
      std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), size,
                  pcm.begin() + static_cast<std::ptrdiff_t>(offset));
      return true;
    });
    EXPECT_TRUE(read);
    EXPECT_EQ(block, *expected_) << threads << " threads";
    EXPECT_EQ(pcm, source);
  }
}

TEST_F(EncodeWhileReading, ReportsAFailedReadWhereverItHappens) {
  const std::size_t size = 2 * samples_->size();
  // The first piece, a middle one, and the tail that no code reads.
  for (std::size_t failing : {std::size_t{0}, size / 2, size - 1}) {
    for (unsigned threads : {1u, 4u}) {
      std::vector<std::uint8_t> pcm(size, 0);
      std::vector<std::uint8_t> block(expected_->size());
      adp::EncodeOptions o;
      o.threads = threads;
      const bool read = adp::encode_pcm(pcm, block, o, [&](std::size_t offset, std::size_t count) {
        return !(offset <= failing && failing < offset + count);
      });
      EXPECT_FALSE(read) << "failing byte " << failing << ", " << threads << " threads";
    }
  }
}

TEST(EncoderThreads, FollowsTheInputLengthAndProcessors) {
  EXPECT_EQ(adp::encoder_threads(0, 15), 1u);
  EXPECT_EQ(adp::encoder_threads(22049, 15), 1u);
  EXPECT_EQ(adp::encoder_threads(22050 * 4, 15), 4u);
  EXPECT_EQ(adp::encoder_threads(22050 * 3600, 15), 15u);
  EXPECT_EQ(adp::encoder_threads(22050 * 3600, 1), 1u);
  EXPECT_EQ(adp::encoder_threads(22050 * 3600, 0), 1u);
}

}  // namespace
