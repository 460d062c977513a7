// chanmerge as a user runs it: fixed names in the current directory, the
// console text, the exit status and the bytes of 2m.ADP.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "run_program.hpp"
#include "signals.hpp"

namespace {

using namespace testing_support;

const std::string banner = chanmerge_banner;

// The directory and the timeout set here replace whatever the caller put in options; the other
// options pass through. Each run must also finish in time and leave the error stream empty, so the
// tests don't repeat those checks.
RunResult chanmerge(const TempDir& dir, const std::vector<std::string>& arguments = {}, RunOptions options = {}) {
  options.directory = dir.path();
  options.timeout_seconds = 20;
  RunResult result = run_program(CHANMERGE_PATH, arguments, options);
  EXPECT_FALSE(result.timed_out) << "chanmerge waited for a key without a console";
  EXPECT_EQ(result.errors, "");
  return result;
}

// The mono file the rules give, computed here independently: the mean of
// each stereo byte's nibbles, pairs of instants to a byte, a four-byte
// length field.
Bytes expected_mono(const Bytes& stereo_file) {
  // Sizes are unsigned, so without the test a file shorter than its 16-byte header would wrap
  // round to a huge count.
  const std::size_t data = stereo_file.size() > 16 ? stereo_file.size() - 16 : 0;
  Bytes file(16, 0);
  const std::size_t mono = data / 2;
  // Lowest byte first: 50000 is 0xC350 and is stored as 50 C3 00 00. Header bytes 4 to 15 stay
  // zero.
  for (int i = 0; i < 4; ++i) file[i] = static_cast<std::uint8_t>(mono >> (8 * i));
  for (std::size_t j = 0; j < mono; ++j) {
    const unsigned a = stereo_file[16 + 2 * j], b = stereo_file[16 + 2 * j + 1];
    // Two nibbles add up to at most 30, so the halved sum fits a nibble again. The earlier byte of
    // the pair fills the high nibble: 0x19, 0x91 give 5 and 5, so 0x55.
    const unsigned high = ((a >> 4) + (a & 15)) / 2, low = ((b >> 4) + (b & 15)) / 2;
    file.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return file;
}

// The fill is nonzero so that header bytes carried over into the output would differ from the
// zeros expected_mono puts there.
Bytes stereo_file(const Bytes& data, std::uint8_t header_fill = 0x99) {
  Bytes file = adp_file(data);
  std::fill(file.begin(), file.begin() + 16, header_fill);  // the header is skipped unread
  return file;
}

TEST(Chanmerge, MissingInputIsReportedWithoutWaitingWhenThereIsNoConsole) {
  // A program that waited for a key on the open pipe would run into the time limit and fail the
  // timed_out check in chanmerge.
  for (auto input : {RunOptions::Input::dev_null, RunOptions::Input::open_pipe}) {
    TempDir dir;
    RunOptions options;
    options.input = input;
    const RunResult result = chanmerge(dir, {}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, banner + "Error opening 2.adp\n\n");
    EXPECT_TRUE(dir.entries().empty());
  }
}

TEST(Chanmerge, InputsWithoutDataGiveAnEmptyMonoFile) {
  // Sizes below 16 cut the header short, 16 is a header alone and 17 adds one byte without a
  // partner. All of them succeed with a zeroed header and no data.
  for (std::size_t size = 0; size <= 17; ++size) {
    TempDir dir;
    write_file(dir / "2.adp", Bytes(size, 0xAB));
    const RunResult result = chanmerge(dir);
    EXPECT_EQ(result.status, 0) << size;
    EXPECT_EQ(result.output, banner) << size;
    EXPECT_EQ(read_file(dir / "2m.ADP"), Bytes(16, 0)) << size;
  }
}

struct MergeCase {
  const char* name;
  Bytes data;
  Bytes mono_data;                          // from the worked examples; empty: compute independently
  std::vector<std::string> arguments = {};  // ignored, however many
  bool replaces_a_file = false;             // 2m.ADP is there already
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the bytes of
// a case, up to 300001 of them.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class ChanmergeMerges : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ChanmergeMerges, WritesTheMeanCodes) {
  const MergeCase& c = GetParam();
  TempDir dir;
  const Bytes input = stereo_file(c.data);
  write_file(dir / "2.adp", input);
  // The old file is longer than the 16 + 32 bytes that the 64 data bytes of this case give, so any
  // tail left from it would show in the comparison.
  if (c.replaces_a_file) write_file(dir / "2m.ADP", Bytes(5000, 1));
  const RunResult result = chanmerge(dir, c.arguments);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, banner);
  const Bytes output = read_file(dir / "2m.ADP");
  EXPECT_EQ(output, expected_mono(input));
  if (!c.mono_data.empty()) {
    EXPECT_EQ(Bytes(output.begin() + 16, output.end()), c.mono_data);
  }
  // Nothing else may remain in the directory, neither a working file nor one named after an
  // argument.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"2.adp", "2m.ADP"}));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ChanmergeMerges,
    ::testing::Values(
        MergeCase{"worked_examples", {0x00, 0x0F, 0xFF, 0xFF, 0x19, 0x91, 0x3C, 0x21}, {0x07, 0xFF, 0x55, 0x71}},
        MergeCase{"odd_last_byte_dropped", {0x19, 0x91, 0xEE}, {0x55}}, MergeCase{"one_byte", {0x77}, {}},
        MergeCase{"even_long", signals::random_bytes(300000, 1), {}},
        MergeCase{"odd_long", signals::random_bytes(300001, 2), {}},
        MergeCase{"arguments_ignored", signals::random_bytes(1000, 3), {}, {"other.adp", "-h", "", "x y"}},
        MergeCase{"replaces_an_existing_file", signals::random_bytes(64, 4), {}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Chanmerge, WriteFailureLeavesTheExistingMonoFileAlone) {
  if (!can_limit_resources()) GTEST_SKIP() << "no file-size limit here";
  // The full output would take 16 + 50000 bytes. The limits stop it before the first byte, inside
  // the length field, right after the header and in the middle of the data.
  for (std::uint64_t limit : {0, 3, 16, 20000}) {
    TempDir dir;
    write_file(dir / "2.adp", stereo_file(signals::random_bytes(100000, 5)));
    const Bytes previous = {'k', 'e', 'e', 'p'};
    write_file(dir / "2m.ADP", previous);
    RunOptions options;
    options.file_size_limit = limit;
    const RunResult result = chanmerge(dir, {}, options);
    EXPECT_EQ(result.status, 1) << limit;
    EXPECT_EQ(result.output, banner + "Error writing 2m.ADP\n\n") << limit;
    EXPECT_EQ(read_file(dir / "2m.ADP"), previous);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"2.adp", "2m.ADP"}));
  }
}

TEST(Chanmerge, OutputThatCannotBeCreated) {
  TempDir dir;
  write_file(dir / "2.adp", stereo_file(signals::random_bytes(100, 6)));
  // A directory already holding the output's name makes creation fail even for a user with full
  // rights; it must stay in place and empty.
  std::filesystem::create_directory(dir / "2m.ADP");
  const RunResult result = chanmerge(dir);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, banner + "Error creating 2m.ADP\n\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "2m.ADP"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"2.adp", "2m.ADP"}));
}

// On Linux fopen can open a directory for reading and only the read fails, yet the message must be
// the one for a missing input.
TEST(Chanmerge, InputThatIsADirectoryCannotBeOpened) {
  TempDir dir;
  std::filesystem::create_directory(dir / "2.adp");
  const RunResult result = chanmerge(dir);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, banner + "Error opening 2.adp\n\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"2.adp"});
}

TEST(Chanmerge, DataPastTheLengthFieldIsRefused) {
  if (!can_make_sparse_files()) GTEST_SKIP() << "an 8 GiB input would be written out";
  // 2^33 stereo bytes would give a mono block of 2^32 bytes.
  TempDir dir;
  // The resulting 2^32 is one more than four bytes can hold; cut to 32 bits it would read as 0.
  // The refusal must leave no output file behind.
  write_sparse_file(dir / "2.adp", 16 + (1ull << 33));
  const RunResult result = chanmerge(dir);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, banner + "Error: data too large for 2m.ADP\n\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"2.adp"});
}

}  // namespace

namespace {

TEST(Chanmerge, LengthFieldHoldsAllFourBytes) {
  // 2^25 + 2 stereo bytes give 2^24 + 1 mono bytes: past three bytes' reach.
  TempDir dir;
  // The mono size is 0x01000001, stored as 1, 0, 0, 1. Its top byte is nonzero, so a field written
  // with three bytes would fail.
  write_sparse_file(dir / "2.adp", 16 + (1ull << 25) + 2);
  const RunResult result = chanmerge(dir);
  EXPECT_EQ(result.status, 0);
  const Bytes output = read_file(dir / "2m.ADP");
  // The size has to hold before the next line takes 16 bytes from the start, so a mismatch ends
  // the test here.
  ASSERT_EQ(output.size(), 16 + (1ull << 24) + 1);
  EXPECT_EQ(Bytes(output.begin(), output.begin() + 16), (Bytes{1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
