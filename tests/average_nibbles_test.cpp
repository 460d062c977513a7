/*
 * Runs merge_to_mono in place on pairs of stereo bytes and checks the returned length and first
 * byte against cases worked by hand.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mono.hpp"

namespace {

struct MergeCase {
  std::uint8_t even, odd;  // two consecutive stereo bytes
  // Each nibble is the mean of one stereo byte's two nibbles, rounded down: 0x3C, 0x21 give (3 +
  // 12) / 2 = 7 and (2 + 1) / 2 = 1, so 0x71.
  std::uint8_t mono;       // the mono byte they give
};

class AverageNibbles : public ::testing::TestWithParam<MergeCase> {};

TEST_P(AverageNibbles, EvenByteGivesTheHighNibble) {
  const MergeCase& c = GetParam();
  std::uint8_t data[] = {c.even, c.odd, 0xAB};  // an odd last byte is dropped
  EXPECT_EQ(merge_to_mono(data, sizeof data), 1u);
  EXPECT_EQ(data[0], c.mono);
}

INSTANTIATE_TEST_SUITE_P(Examples, AverageNibbles,
                         ::testing::Values(MergeCase{0x00, 0x0F, 0x07}, MergeCase{0xFF, 0xFF, 0xFF},
                                           MergeCase{0x19, 0x91, 0x55}, MergeCase{0x3C, 0x21, 0x71},
                                           MergeCase{0xF0, 0x0E, 0x77}, MergeCase{0x80, 0x08, 0x44}),
                         [](const auto& info) {
                           // GoogleTest wants unique names of letters, digits and underscores,
                           // such as 3C_21.
                           char name[16];
                           std::snprintf(name, sizeof name, "%02X_%02X", info.param.even, info.param.odd);
                           return std::string(name);
                         });

}  // namespace
