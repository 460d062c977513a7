// The rounding to 16 bits against the table of cases that the browser
// page's test reads too.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "audio/sample_rules.hpp"

namespace {

TEST(SampleRules, SixteenBitsRoundHalvesToEvenAndClip) {
  std::ifstream cases(SIXTEEN_BIT_CASES);
  ASSERT_TRUE(cases) << SIXTEEN_BIT_CASES;
  int checked = 0;
  for (std::string line; std::getline(cases, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string scaled_text;  // as strtod reads it, "NaN" too
    int value = 0, clipped = 0;
    ASSERT_TRUE(fields >> scaled_text >> value >> clipped) << line;
    const double scaled = std::stod(scaled_text);
    const audio::SixteenBits rounded = audio::to_sixteen_bits(static_cast<float>(scaled / 32768.0));
    EXPECT_EQ(rounded.value, value) << line;
    EXPECT_EQ(rounded.clipped, clipped == 1) << line;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

}  // namespace
