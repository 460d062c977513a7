/*
 * Checks how 4-bit codes are packed into bytes and how the 16-byte header is laid out, against
 * bytes spelled out by hand. The packing cases form a parameter table, and each runs as a test
 * named after its codes. The header is checked both as written to a temporary stream and as
 * returned in memory, against one expected vector.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "adp/adp.hpp"
#include "encode_reference.hpp"

namespace {

struct PackCase {
  std::vector<std::uint8_t> codes;
  std::vector<std::uint8_t> bytes;
};

class PackCodes : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackCodes, PacksEarlierCodeHighAndDropsAnOddLastCode) {
  const PackCase& c = GetParam();
  // Integer division gives five codes two bytes and a single code none. The 0xAA fill appears in
  // no expected result, so a byte left unwritten shows up.
  std::vector<std::uint8_t> block(c.codes.size() / 2, 0xAA);
  adp::pack_codes(c.codes, block);
  EXPECT_EQ(block, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Examples, PackCodes,
                         ::testing::Values(PackCase{{}, {}}, PackCase{{0x5}, {}}, PackCase{{0x1, 0xE}, {0x1E}},
                                           PackCase{{0xE, 0x1}, {0xE1}}, PackCase{{0x3, 0x9, 0xC}, {0x39}},
                                           PackCase{{0xF, 0x0, 0x0, 0xF, 0x7}, {0xF0, 0x0F}}),
                         [](const auto& info) {
                           std::string name = "codes";
                           for (std::uint8_t code : info.param.codes) {
                             name.push_back('_');
                             name.append(std::to_string(code));
                           }
                           return name;
                         });

std::vector<std::uint8_t> written_by(void (*write)(std::FILE*)) {
  std::FILE* file = std::tmpfile();
  write(file);
  // The position after writing serves as the byte count, so it must be taken before rewind sets it
  // to 0.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(file)));
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return bytes;
}

TEST(WriteHeader, IsSixteenBytesWithTheLengthThenZeros) {
  const auto header = written_by([](std::FILE* f) { adp::write_header(0x01020304u, f); });
  // Four different bytes make the order visible: the lowest, 0x04, comes first.
  std::vector<std::uint8_t> expected(16, 0);
  expected[0] = 0x04;
  expected[1] = 0x03;
  expected[2] = 0x02;
  expected[3] = 0x01;
  EXPECT_EQ(header, expected);
  EXPECT_EQ(written_by([](std::FILE* f) { adp::write_header(0, f); }), std::vector<std::uint8_t>(16, 0));
  const auto bytes = adp::header_bytes(0x01020304u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
}

}  // namespace
