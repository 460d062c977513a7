// adptool's JSON lines: what a script reads must parse, whatever the names.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "audio/mono_signal.hpp"
#include "platform/shown_names.hpp"
#include "report.hpp"

namespace {

// JSON's strings, on every platform: names with quotes, backslashes and
// control characters, and the damage a salvage reports (the library's own
// words inside it), escaped alike; bytes that are no UTF-8 are replaced, and
// given as hex beside.
TEST(Json, NamesAndDamageAreEscapedAlike) {
  for (const auto& [text, escaped] : std::vector<std::pair<std::string, std::string>>{
           {"plain.wav", "\"plain.wav\""},
           {"say \"hi\".wav", "\"say \\\"hi\\\".wav\""},
           {"C:\\Mods\\a.wav", "\"C:\\\\Mods\\\\a.wav\""},
           {"tab\there\nnew\x01", "\"tab\\u0009here\\u000anew\\u0001\""},
           {"caf\xe9.wav", "\"caf\\ufffd.wav\",\"input_bytes\":\"636166e92e776176\""},
           {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""}}) {
    EXPECT_EQ(platform::json_name_fields(text, "input"), "\"input\":" + escaped) << text;
  }
  audio::Mended mended;
  mended.damage = "damaged: 1.00 s could be read (a \"frame\" \\ cut\n)";
  const std::string fields = adptool::json_fields(1, nullptr, &mended, {}, "mono");
  EXPECT_NE(fields.find("\"damage\":\"damaged: 1.00 s could be read (a \\\"frame\\\" \\\\ cut\\u000a)\""),
            std::string::npos)
      << fields;
}

}  // namespace
