// The encoder by definition, against worked examples of the format's rules.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "encode_reference.hpp"
#include "fixtures.hpp"

namespace {

using Codes = std::vector<std::uint8_t>;

// The state a decoder reaches after each code, from the reconstruction rule.
std::vector<adp::CodecState> states_after(const Codes& codes, adp::CodecState state) {
  // The start state is left out, so states[k] is the state after codes[k], and both lists have the
  // same length.
  std::vector<adp::CodecState> states;
  for (std::uint8_t code : codes) {
    state = testing_support::rule_step(state, code);
    states.push_back(state);
  }
  return states;
}

TEST(Tables, AreTheImaTables) {
  EXPECT_EQ(adp::step_table.size(), 89u);
  // The sum catches a wrong entry in the middle of the table, which the size, end and order checks
  // would let through.
  EXPECT_EQ(std::accumulate(adp::step_table.begin(), adp::step_table.end(), 0), 360393);
  EXPECT_EQ(adp::step_table.front(), 7);
  EXPECT_EQ(adp::step_table.back(), 32767);
  EXPECT_TRUE(std::is_sorted(adp::step_table.begin(), adp::step_table.end()));
  // Bit 3 of a code is its sign and does not affect the step index, so codes 3 and 11 share the
  // entry -1.
  const std::array<std::int32_t, 8> half = {-1, -1, -1, -1, 2, 4, 6, 8};
  for (int code = 0; code < 16; ++code) EXPECT_EQ(adp::index_table[code], half[code & 7]) << code;
}

TEST(ExpandNibble, UsesSixteenthsOfTheStepWithoutRoundingTerm) {
  const int expected[8] = {0, 0, 0, 1, 1, 2, 2, 3};  // floor(m * 7 / 16)
  for (std::int8_t m = 0; m < 8; ++m) {
    EXPECT_EQ(adp::adpcm_ima_expand_nibble(m, 0, 100), 100 + expected[m]) << int(m);
    // The magnitude is rounded down before the sign applies: code 11 gives 100 - floor(21 / 16) =
    // 99, not 98.
    EXPECT_EQ(adp::adpcm_ima_expand_nibble(static_cast<std::int8_t>(m | 8), 0, 100), 100 - expected[m]);
  }
  // Codes 0 and 8 both give the predictor back.
  EXPECT_EQ(adp::adpcm_ima_expand_nibble(0, 88, -1234), -1234);
  EXPECT_EQ(adp::adpcm_ima_expand_nibble(8, 88, -1234), -1234);
  // Clamped to 16 bits.
  EXPECT_EQ(adp::adpcm_ima_expand_nibble(7, 88, 30000), 32767);
  // At index 88 the step is 32767 and magnitude 7 moves by floor(7 * 32767 / 16) = 14335, so
  // -30000 would become -44335 without the clamp.
  EXPECT_EQ(adp::adpcm_ima_expand_nibble(15, 88, -30000), -32768);
}

TEST(ExpandNibble, MagnitudesFromTheInitialStateDifferBy0To3) {
  // Step 7: magnitudes 1..7 give 0, 0, 1, 1, 2, 2, 3.
  const int expected[8] = {0, 0, 0, 1, 1, 2, 2, 3};
  for (int m = 1; m < 8; ++m) {
    EXPECT_EQ(adp::adpcm_ima_expand_nibble(static_cast<std::int8_t>(m), 0, 0), expected[m]);
  }
}

TEST(Modulo, IsAbsoluteValueInThirtyTwoBits) {
  // The difference of the two 16-bit extremes is -65535, whose absolute value needs more than 16
  // bits.
  EXPECT_EQ(adp::modulo(-32768 - 32767), 65535);
  EXPECT_EQ(adp::modulo(5), 5);
  EXPECT_EQ(adp::modulo(0), 0);
}

// The first sample only sets the starting predictor and gets no code, so n samples give n - 1
// codes: three samples of 500 give two zeros.
struct EncodeCase {
  const char* name;
  std::vector<std::int16_t> samples;
  Codes codes;
};

// GoogleTest finds this by argument lookup and names the case in a failure instead of dumping its
// bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class EncodeSamples : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeSamples, GivesTheWorkedCodes) { EXPECT_EQ(adp::encode_samples(GetParam().samples), GetParam().codes); }

INSTANTIATE_TEST_SUITE_P(Examples, EncodeSamples,
                         ::testing::Values(EncodeCase{"empty", {}, {}}, EncodeCase{"single", {1234}, {}},
                                           EncodeCase{"equal_to_predictor", {500, 500, 500}, {0, 0}},
                                           EncodeCase{"rising", {0, 1000, 1000, 1000}, {7, 7, 7}},
                                           EncodeCase{"dip", {0, -5, 0}, {15, 3}},
                                           // 32767 - (-32768) must not overflow into a small error.
                                           EncodeCase{"full_swing", {32767, -32768}, {15}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeSamples, RisingRunTracksTheWorkedStates) {
  const Codes codes = adp::encode_samples(std::vector<std::int16_t>{0, 1000, 1000, 1000});
  const auto states = states_after(codes, {0, 0});
  // Code 7 adds floor(7 * step / 16) and raises the index by 8: steps 7, 16 and 34 add 3, 7 and
  // 14.
  EXPECT_EQ(states, (std::vector<adp::CodecState>{{3, 8}, {10, 16}, {24, 24}}));
}

TEST(EncodeSamples, DipTracksTheWorkedStates) {
  const Codes codes = adp::encode_samples(std::vector<std::int16_t>{0, -5, 0});
  // Code 15 takes 3 off and raises the index to 8, where the step is 16; code 3 then adds exactly
  // 3 and lowers the index to 7.
  EXPECT_EQ(states_after(codes, {0, 0}), (std::vector<adp::CodecState>{{-3, 8}, {0, 7}}));
}

// Each code 7 raises the index by 8, so the eleventh brings it to 88. Code 3 lowers it to 87 as
// the predictor reaches the clamp, and from there each code 0 takes one off: the index after
// codes[k] is 99 - k.
TEST(EncodeSamples, ConstantFullScaleClimbsClampsAndDecays) {
  std::vector<std::int16_t> samples(1 + 120, 32767);
  samples[0] = 0;
  const Codes codes = adp::encode_samples(samples);
  const auto states = states_after(codes, {0, 0});
  for (int k = 0; k < 12; ++k) EXPECT_EQ(codes[k], 7) << k;
  EXPECT_EQ(states[10].step_index, 88);
  EXPECT_EQ(codes[12], 3);  // lowest code reaching the clamp
  EXPECT_EQ(states[12].predictor, 32767);
  for (std::size_t k = 13; k < codes.size(); ++k) EXPECT_EQ(codes[k], 0) << k;
  EXPECT_EQ(states[98].step_index, 1);
  EXPECT_EQ(states[99].step_index, 0);  // with the hundredth code
}

TEST(EncodeSamples, AlternatingExtremesSettleIntoATwoValueCycle) {
  std::vector<std::int16_t> samples{0};
  for (int k = 0; k < 60; ++k) samples.push_back(k % 2 ? -32768 : 32767);
  const Codes codes = adp::encode_samples(samples);
  const auto states = states_after(codes, {0, 0});
  // codes[k] belongs to samples[k + 1], the k-th value pushed, so even k are the upward swings.
  for (std::size_t k = 0; k < codes.size(); ++k) EXPECT_EQ(codes[k], k % 2 ? 15 : 7) << k;
  EXPECT_LT(states[9].step_index, 88);
  for (std::size_t k = 10; k < states.size(); ++k) EXPECT_EQ(states[k].step_index, 88) << k;
  for (std::size_t k = 20; k < states.size(); ++k) {
    // At index 88 a swing moves 14335 either way, far short of the signal, so the predictor only
    // goes back and forth: 4560 - 14335 = -9775.
    EXPECT_EQ(states[k].predictor, k % 2 ? -9775 : 4560) << k;
  }
}

// Code 8 is a zero step with the sign bit set and decodes as code 0 does; of equal codes the
// encoder must keep the lowest.
TEST(EncodeSamples, NeverEmitsCodeEight) {
  std::vector<std::int16_t> samples;
  std::uint32_t x = 1;
  for (int k = 0; k < 20000; ++k) {
    // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same samples on every
    // run.
    x = x * 1103515245 + 12345;
    samples.push_back(static_cast<std::int16_t>(x >> 16));
  }
  for (std::uint8_t code : adp::encode_samples(samples)) ASSERT_NE(code, 8);
}

}  // namespace
