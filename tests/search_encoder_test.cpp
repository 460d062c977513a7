// The quality search against the rule decoder, the greedy choice and, on
// tiny inputs, an exhaustive search over every code sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>
#include <stdexcept>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "encoder.hpp"
#include "adp/adp.hpp"
#include "search_encoder.hpp"
#include "fixtures.hpp"
#include "signals.hpp"

namespace {

using testing_support::Bytes;

// The squared error of what the block decodes to, by the rule one code at a
// time, against samples 1 .. 2B.
std::uint64_t decoded_error(const std::vector<std::int16_t>& samples, const Bytes& block) {
  const std::vector<std::int16_t> decoded = testing_support::decode_mono_by_rule(block);
  std::uint64_t error = 0;
  for (std::size_t k = 1; k < decoded.size(); ++k) {
    const std::int64_t e = samples[k] - decoded[k];
    error += static_cast<std::uint64_t>(e * e);
  }
  return error;
}

struct Encoded {
  Bytes block;
  adp::SearchStats stats;
};

Encoded encode(const std::vector<std::int16_t>& samples, adp::SearchLevel level, unsigned threads = 1,
               std::size_t segment = 0) {
  Encoded result{Bytes(adp::data_block_size(samples.size())), {}};
  adp::SearchOptions options;
  options.level = level;
  options.threads = threads;
  options.segment_codes = segment;
  result.stats = adp::search_encode(samples, result.block, options);
  return result;
}

// The figures a search reports are those of its block's decoding by the
// rule, sample 0 (the decoder's start) included: it reports its own joins'
// decoding, and a segment searched again or a greedy block written instead
// must leave no trace of what it replaced.
void expect_figures_of_its_decoding(const std::vector<std::int16_t>& samples, const Encoded& encoded) {
  const std::vector<std::int16_t> decoded = testing_support::decode_mono_by_rule(encoded.block);
  adp::Comparison by_rule;
  by_rule.add(std::span(samples).first(decoded.size()), decoded);
  const adp::Comparison& reported = encoded.stats.decoded;
  EXPECT_EQ(reported.samples(), by_rule.samples());
  EXPECT_EQ(reported.squared_error(), by_rule.squared_error());
  EXPECT_EQ(reported.peak_error(), by_rule.peak_error());
  EXPECT_EQ(reported.snr_db(), by_rule.snr_db());
}

double snr(const std::vector<std::int16_t>& samples, std::uint64_t error) {
  double signal = 0;
  for (std::size_t k = 1; k < samples.size(); ++k) signal += double(samples[k]) * samples[k];
  return 10 * std::log10(signal / double(error));
}

std::string name_of(adp::SearchLevel level) { return std::string(adp::level_name(level)); }

constexpr adp::SearchLevel all_levels[] = {adp::SearchLevel::fast, adp::SearchLevel::normal, adp::SearchLevel::best,
                                           adp::SearchLevel::shaped};
constexpr adp::SearchLevel searches[] = {adp::SearchLevel::normal, adp::SearchLevel::best, adp::SearchLevel::shaped};

class SearchSignals : public ::testing::TestWithParam<signals::Kind> {};

// Every level decodes to the track it scored, and never loses to the greedy
// choice from the same start, which it is, exactly, at the greedy level; but
// the shaped level, whose noise is louder by design.
TEST_P(SearchSignals, DecodesToItsOwnTrackAndNeverLosesToGreedy) {
  const std::vector<std::int16_t> samples = signals::generate(GetParam(), 40001, 3);
  const Encoded greedy = encode(samples, adp::SearchLevel::fast);
  std::vector<std::int16_t> from_zero = samples;
  from_zero[0] = 0;  // where the decoder starts
  EXPECT_EQ(greedy.block, testing_support::reference_block(from_zero));
  for (const adp::SearchLevel level : all_levels) {
    SCOPED_TRACE(name_of(level));
    const Encoded encoded = encode(samples, level);
    EXPECT_EQ(encoded.stats.searched_error, decoded_error(samples, encoded.block));
    EXPECT_EQ(encoded.stats.squared_error, encoded.stats.searched_error);
    if (level != adp::SearchLevel::shaped) {
      EXPECT_LE(encoded.stats.squared_error, greedy.stats.squared_error);
    }
    expect_figures_of_its_decoding(samples, encoded);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SearchSignals, ::testing::ValuesIn(signals::all_kinds),
                         [](const auto& info) { return std::string(signals::name(info.param)); });

// Up to four codes, the best level finds the least error of all 15^n code
// sequences (0 and 8 decode alike).
TEST(SearchBest, FindsTheLeastErrorOnTinyInputs) {
  const std::vector<std::int16_t> picks = {0, 1, -1, 5, -7, 20, -30, 100, -250, 1000, -3000, 9000, 32767, -32768};
  std::uint32_t seed = 7;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t count = 3 + trial % 3;  // 2 or 4 codes kept
    std::vector<std::int16_t> samples(count);
    for (std::int16_t& s : samples) {
      seed = seed * 1664525u + 1013904223u;
      s = picks[(seed >> 16) % picks.size()];
    }
    const std::size_t codes = 2 * adp::data_block_size(count);
    std::uint64_t least = UINT64_MAX;
    std::vector<unsigned> sequence(codes, 0);
    for (;;) {
      adp::CodecState state{0, 0};
      std::uint64_t error = 0;
      for (std::size_t j = 0; j < codes; ++j) {
        state = testing_support::rule_step(state, sequence[j]);
        const std::int64_t e = samples[j + 1] - state.predictor;
        error += static_cast<std::uint64_t>(e * e);
      }
      least = std::min(least, error);
      std::size_t j = 0;
      while (j < codes && ++sequence[j] == 16) sequence[j++] = 0;
      if (j == codes) break;
    }
    const Encoded best = encode(samples, adp::SearchLevel::best);
    ASSERT_EQ(best.stats.squared_error, least) << "trial " << trial;
    ASSERT_EQ(decoded_error(samples, best.block), least);
  }
}

// Segments searched at once and joined to their predecessors' codes: exact,
// hardly ever searched again, and close to one search from start to end, long segments within 0.05 dB
// and the shortest, where every join counts, within 0.2 dB.
TEST(SearchSegments, AgreeWithTheSequentialSearch) {
  for (const signals::Kind kind : {signals::Kind::speech, signals::Kind::music, signals::Kind::noise}) {
    std::vector<std::int16_t> samples = signals::generate(kind, 22050 * 6 + 1, 4);
    samples[0] = -1234;  // not where the decoder starts: it counts in the figures
    for (const adp::SearchLevel level : {adp::SearchLevel::normal, adp::SearchLevel::best}) {
      const Encoded sequential = encode(samples, level, 1, samples.size());
      for (const auto& [segment, tolerance] : {std::pair{16384, 0.05}, std::pair{1024, 0.2}}) {
        SCOPED_TRACE(std::string(signals::name(kind)) + " " + name_of(level) + " " + std::to_string(segment));
        const Encoded parallel = encode(samples, level, 4, segment);
        EXPECT_GT(parallel.stats.segments, 8u);
        // Full-scale noise meets the limits of the range all the time.
        if (kind != signals::Kind::noise) {
          EXPECT_LE(parallel.stats.segments_searched_again, parallel.stats.segments / 10);
        }
        EXPECT_EQ(parallel.stats.searched_error, decoded_error(samples, parallel.block));
        EXPECT_EQ(parallel.stats.squared_error, parallel.stats.searched_error);
        expect_figures_of_its_decoding(samples, parallel);
        EXPECT_NEAR(snr(samples, parallel.stats.squared_error), snr(samples, sequential.stats.squared_error),
                    tolerance);
      }
    }
  }
}

// Segments too short to be joined (their paths never at one step index in
// the overlap), or whose join moved a predictor onto a limit of the range,
// are searched again from the true state, and still decode to what the
// search tracked.
TEST(SearchSegments, ThoseThatCannotBeJoinedAreSearchedAgainFromTheTrueState) {
  const std::vector<std::int16_t> samples = signals::generate(signals::Kind::noise, 4001, 3);
  adp::SearchOptions options;
  options.threads = 3;
  options.overlap_codes = 2;
  options.segment_codes = 4;
  Encoded encoded{Bytes(adp::data_block_size(samples.size())), {}};
  const adp::SearchStats& stats = encoded.stats = adp::search_encode(samples, encoded.block, options);
  const Bytes& block = encoded.block;
  expect_figures_of_its_decoding(samples, encoded);
  EXPECT_EQ(stats.segments, 1000u);
  EXPECT_GT(stats.segments_searched_again, 20u);
  EXPECT_EQ(stats.searched_error, decoded_error(samples, block));
  EXPECT_EQ(stats.squared_error, stats.searched_error);
  EXPECT_LE(stats.squared_error, encode(samples, adp::SearchLevel::fast).stats.squared_error);
}

// A second of sound is enough to keep 16 processors busy; long signals are
// cut into segments of at most 65,536 codes.
// A sound that ends in a quiet passage, faint noise or silence, searched in
// short segments: every join in the passage lands back on the signal, as the
// greedy choice does, however the paths met before it. (A join that kept
// the offset between two paths carried it on to the end, up to hundreds of
// times the greedy choice's noise there.)
TEST(SearchSegments, AQuietPassageAfterAJoinIsAsCloseAsTheGreedyChoice) {
  for (const int faint : {0, 24}) {
    SCOPED_TRACE("quiet passage at +-" + std::to_string(faint));
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
      std::vector<std::int16_t> samples = signals::generate(signals::Kind::music, 22050, seed);
      const std::size_t loud = samples.size();
      const std::vector<std::int16_t> quiet = signals::generate(signals::Kind::noise, 22050, seed);
      for (const std::int16_t q : quiet) samples.push_back(static_cast<std::int16_t>(q * faint / 32768));
      const auto quiet_error = [&](const Encoded& encoded) {
        const std::vector<std::int16_t> decoded = testing_support::decode_mono_by_rule(encoded.block);
        std::uint64_t error = 0;
        for (std::size_t k = loud + 2048; k < decoded.size(); ++k) {
          const std::int64_t e = samples[k] - decoded[k];
          error += static_cast<std::uint64_t>(e * e);
        }
        return error;
      };
      const std::uint64_t greedy = quiet_error(encode(samples, adp::SearchLevel::fast));
      for (const adp::SearchLevel level : {adp::SearchLevel::normal, adp::SearchLevel::best}) {
        SCOPED_TRACE(name_of(level) + " seed " + std::to_string(seed));
        EXPECT_LE(quiet_error(encode(samples, level, 4, 1024)), greedy);
      }
    }
  }
}

TEST(SearchSegments, ASecondOfSoundIsSearchedInSixteenSegmentsOrMore) {
  for (const auto& [samples, least, most] : {std::tuple{22050 + 1, 16u, 32u}, std::tuple{22050 * 60 + 1, 20u, 64u}}) {
    const std::vector<std::int16_t> signal = signals::generate(signals::Kind::music, samples, 8);
    const Encoded best = encode(signal, adp::SearchLevel::best);
    EXPECT_GE(best.stats.segments, least) << samples;
    EXPECT_LE(best.stats.segments, most) << samples;
  }
}

// A caller is handed the block once, its final bytes, before the figures
// (at the greedy level, made meanwhile on other threads), which are then
// those of its decoding; what the caller throws comes out of the encoding.
TEST(EncodeFromStart, HandsOutTheBlockOnceBeforeItsFigures) {
  const std::vector<std::int16_t> samples = signals::generate(signals::Kind::music, 22050 * 20 + 1, 4);
  for (const adp::SearchLevel level : all_levels) {
    for (const unsigned threads : {1u, 4u}) {  // one: as a file of a batch is
      SCOPED_TRACE(name_of(level) + " on " + std::to_string(threads));
      std::vector<Bytes> handed;
      const adp::Encoding encoding = adp::encode_from_start(
          samples, level, threads, {},
          [&](std::span<const std::uint8_t> block) { handed.emplace_back(block.begin(), block.end()); });
      ASSERT_EQ(handed.size(), 1u);
      EXPECT_EQ(handed[0], encoding.block);
      const adp::Comparison decoded = adp::compare_from_start(encoding.block, samples, 1);
      EXPECT_EQ(encoding.decoded.squared_error(), decoded.squared_error());
      EXPECT_EQ(encoding.decoded.peak_error(), decoded.peak_error());
      EXPECT_EQ(encoding.decoded.samples(), decoded.samples());
      EXPECT_THROW(adp::encode_from_start(samples, level, threads, {},
                                          [](std::span<const std::uint8_t>) { throw std::runtime_error("full disk"); }),
                   std::runtime_error);
    }
  }
}

// The bytes do not depend on the machine the search runs on.
TEST(SearchSegments, SameBytesOnAnyNumberOfThreads) {
  const std::vector<std::int16_t> samples = signals::generate(signals::Kind::music, 2 * 131072 + 20001, 5);
  for (const adp::SearchLevel level : searches) {
    SCOPED_TRACE(name_of(level));
    const Encoded one = encode(samples, level, 1);
    for (const unsigned threads : {2u, 3u, 15u}) EXPECT_EQ(encode(samples, level, threads).block, one.block) << threads;
  }
}

// A segment searched from a copy of its own samples only (as another
// worker of the page gets them), in any order, joins to the same bytes as
// the search on threads; a segment joined out of order, or searched from
// the wrong samples, is refused.
TEST(SearchSegments, SearchedFromTheirOwnSamplesAnywhereTheyJoinToTheSameBytes) {
  const std::vector<std::int16_t> samples = signals::generate(signals::Kind::speech, 22050 * 8 + 2, 9);
  for (const adp::SearchLevel level : searches) {
    SCOPED_TRACE(name_of(level));
    const Encoded threaded = encode(samples, level, 4);
    adp::SearchOptions options;
    options.level = level;
    adp::SegmentedSearch search(samples.size(), options);
    ASSERT_GT(search.segments(), 16u);
    std::vector<adp::SegmentResult> results(search.segments());
    for (std::size_t s = search.segments(); s-- > 0;) {
      const adp::SampleRange range = search.reads(s);
      const std::vector<std::int16_t> own(samples.begin() + static_cast<std::ptrdiff_t>(range.begin),
                                          samples.begin() + static_cast<std::ptrdiff_t>(range.end));
      results[s] = search.search(s, own);
    }
    Bytes block(adp::data_block_size(samples.size()));
    EXPECT_THROW(search.join(results[1], samples, block), std::invalid_argument);
    for (const adp::SegmentResult& result : results) search.join(result, samples, block);
    const adp::SearchStats stats = search.finish(samples, block);
    EXPECT_EQ(block, threaded.block);
    EXPECT_EQ(stats.squared_error, threaded.stats.squared_error);
    EXPECT_EQ(stats.segments_searched_again, threaded.stats.segments_searched_again);
    const adp::SampleRange range = search.reads(3);
    EXPECT_THROW(search.search(3, std::span(samples).subspan(range.begin, range.end - range.begin - 1)),
                 std::invalid_argument);
  }
}

// Progress is heard once a segment, in order of completion, ending at all.
TEST(SearchSegments, ProgressHearsEverySegment) {
  const std::vector<std::int16_t> samples = signals::generate(signals::Kind::music, 22050 * 3 + 1, 6);
  for (const unsigned threads : {1u, 4u}) {
    std::vector<std::pair<std::size_t, std::size_t>> heard;
    std::mutex heard_mutex;
    adp::SearchOptions options;
    options.threads = threads;
    options.progress = [&](std::size_t done, std::size_t total) {
      const std::lock_guard<std::mutex> lock(heard_mutex);
      heard.emplace_back(done, total);
    };
    Bytes block(adp::data_block_size(samples.size()));
    const adp::SearchStats stats = adp::search_encode(samples, block, options);
    ASSERT_EQ(heard.size(), stats.segments) << threads;
    std::sort(heard.begin(), heard.end());
    for (std::size_t k = 0; k < heard.size(); ++k) EXPECT_EQ(heard[k], std::pair(k + 1, stats.segments));
  }
}

// The layout guess relies on it: no level writes a code where a lower one
// leads from the same state to the same next state. Seven samples where the
// search once kept code 2 at predictor 0, step index 0, where code 0 does
// the same; then each kind of generated signal.
TEST(SearchLevels, NoLevelWritesARedundantCode) {
  std::vector<std::vector<std::int16_t>> inputs = {{0, -1, 0, 1, 0, -2, -11, -14}};
  for (const signals::Kind kind : signals::all_kinds) inputs.push_back(signals::generate(kind, 30001, 11));
  for (const std::vector<std::int16_t>& samples : inputs) {
    for (const adp::SearchLevel level : all_levels) {
      SCOPED_TRACE(std::to_string(samples.size()) + " samples, " + name_of(level));
      EXPECT_EQ(testing_support::first_redundant_code(encode(samples, level).block, false), "");
    }
  }
}

// Where the search's path decodes further from the signal than the greedy
// choice (rare: found among random tiny inputs), the greedy block is written.
TEST(SearchLevels, WritesTheGreedyBlockWhereThatDecodesCloser) {
  const std::vector<std::int16_t> samples = {1, 12594, 21618, -8574, -3499, 22456, -20468, 32767};
  const Encoded greedy = encode(samples, adp::SearchLevel::fast);
  std::vector<std::int16_t> from_zero = samples;
  from_zero[0] = 0;
  ASSERT_EQ(greedy.block, testing_support::reference_block(from_zero));
  const Encoded normal = encode(samples, adp::SearchLevel::normal);
  EXPECT_TRUE(normal.stats.greedy_was_better);
  EXPECT_EQ(normal.block, greedy.block);
  EXPECT_EQ(normal.stats.squared_error, decoded_error(samples, greedy.block));
  EXPECT_EQ(normal.stats.searched_error, normal.stats.squared_error);
  expect_figures_of_its_decoding(samples, normal);
}

// The search is there for its gain (the benchmark measures the medians over
// many files against their targets); here, that it is there at all.
TEST(SearchLevels, GainOverGreedyOnSpeechAndMusic) {
  for (const signals::Kind kind : {signals::Kind::speech, signals::Kind::music}) {
    const std::vector<std::int16_t> samples = signals::generate(kind, 22050 * 5 + 1, 9);
    const double greedy = snr(samples, encode(samples, adp::SearchLevel::fast).stats.squared_error);
    const double normal = snr(samples, encode(samples, adp::SearchLevel::normal).stats.squared_error);
    const double best = snr(samples, encode(samples, adp::SearchLevel::best).stats.squared_error);
    EXPECT_GE(normal - greedy, 1.0) << signals::name(kind);
    EXPECT_GE(best - normal, 0.0) << signals::name(kind);
  }
}

}  // namespace
