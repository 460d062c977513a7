// wavsquash as a user runs it: console text, exit status and the bytes of
// the file it leaves, in a directory of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encode_reference.hpp"
#include "adp/adp.hpp"
#include "fixtures.hpp"
#include "run_program.hpp"
#include "signals.hpp"

namespace {

using namespace testing_support;

const std::string banner = wavsquash_banner;
const std::string usage =
    " Usage:\nwavsquash.exe <input.wav> <output.adp>\n\ninput.wav is assumed being:\n"
    "PCM signed 16 bit, mono, 22050hz, with first sample starting at 0x2C.\n"
    "The program won't check if the input is correct.\n";
const std::string opening = "Opening input file... ";
const std::string copying = "Copying input file to memory... ";
const std::string encoding = "Encoding... ";
const std::string creating = "Creating output file... ";
const std::string writing = "Writing output file... ";
const std::string done = "DONE!\n";

std::string success_text(std::uint64_t file_size) {
  return banner + opening + done + copying + done + encoding + done + creating + done + writing + done +
         "\nFinished! " + std::to_string(file_size) + " bytes written.\n";
}

std::string failure_text(const std::string& stages, const std::string& message) {
  return banner + stages + "\n- " + message + "\n";
}

const std::string up_to_writing = opening + done + copying + done + encoding + done + creating + done + writing;

// The ADP file the rules give for these samples: the exhaustive encoder,
// packed, behind a header assembled here byte by byte.
Bytes expected_adp(const std::vector<std::int16_t>& samples) { return adp_file(reference_block(samples)); }

RunResult wavsquash(const TempDir& dir, const std::vector<std::string>& arguments, RunOptions options = {}) {
  options.directory = dir.path();
  RunResult result = run_program(WAVSQUASH_PATH, arguments, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.errors, "");
  return result;
}

struct SuccessCase {
  const char* name;
  Bytes input;
  std::vector<std::int16_t> samples;  // what the encoder must see
  Bytes worked_block = {};            // the data block from the worked examples, by hand
};

void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.name; }

SuccessCase from_samples(const char* name, std::vector<std::int16_t> samples, Bytes worked_block = {}) {
  return {name, signals::wav_file(samples), std::move(samples), std::move(worked_block)};
}

// Sample 0, then full scale: twelve codes 7 climb the step index by 8 each to
// 88, the thirteenth is 3 (the lowest that reaches the rail), and code 0
// follows while the step index falls.
SuccessCase full_scale_climb() {
  std::vector<std::int16_t> samples(102, 32767);
  samples[0] = 0;
  Bytes block(6, 0x77);
  block.push_back(0x30);
  block.resize(50, 0x00);
  return from_samples("worked_full_scale_climb", samples, block);
}

std::vector<SuccessCase> success_cases() {
  std::vector<SuccessCase> cases;
  cases.push_back({"header_only", Bytes(44, 0x5A), {}});
  Bytes odd = Bytes(44, 0x11);
  odd.push_back(0x7F);
  cases.push_back({"header_and_odd_byte", odd, {}});
  cases.push_back(from_samples("one_sample", {1000}));
  cases.push_back(from_samples("two_samples", {0, 1000}));
  cases.push_back(from_samples("three_samples", {0, 1000, 1000}));
  cases.push_back(from_samples("worked_rise", {0, 1000, 1000, 1000}, {0x77}));  // codes 7 7 7, the last dropped
  cases.push_back(from_samples("worked_dip", {0, -5, 0}, {0xF3}));              // codes 15 and 3
  cases.push_back(full_scale_climb());
  cases.push_back(from_samples("odd_count", signals::generate(signals::Kind::noise, 2 * 50 + 1)));
  cases.push_back(from_samples("even_count", signals::generate(signals::Kind::noise, 2 * 50 + 2)));
  // The header is not read: anything in it, and an odd trailing byte, is fine.
  Bytes junk = signals::wav_file(signals::generate(signals::Kind::speech, 999));
  std::fill(junk.begin(), junk.begin() + 44, 0xFF);
  junk.push_back(0x80);
  cases.push_back({"unchecked_header", junk, signals::generate(signals::Kind::speech, 999)});
  // Long enough to be encoded on several threads.
  cases.push_back(from_samples("speech_five_seconds", signals::generate(signals::Kind::speech, 22050 * 5)));
  cases.push_back(from_samples("noise_five_seconds", signals::generate(signals::Kind::noise, 22050 * 5, 9)));
  cases.push_back(from_samples("squares_five_seconds", signals::generate(signals::Kind::square, 22050 * 5)));
  return cases;
}

class WavsquashEncodes : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(WavsquashEncodes, WritesTheRuleBytesAndReportsTheSize) {
  const SuccessCase& c = GetParam();
  TempDir dir;
  write_file(dir / "in.wav", c.input);
  const RunResult result = wavsquash(dir, {"in.wav", "out.adp"});
  const Bytes expected = expected_adp(c.samples);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_text(expected.size()));
  EXPECT_EQ(read_file(dir / "out.adp"), expected);
  if (!c.worked_block.empty()) {
    EXPECT_EQ(read_file(dir / "out.adp"), adp_file(c.worked_block));
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.adp"}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, WavsquashEncodes, ::testing::ValuesIn(success_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Wavsquash, PrintsUsageForAnyOtherArgumentCount) {
  const std::vector<std::vector<std::string>> argument_lists = {{}, {"in.wav"}, {"a", "b", "c"}};
  for (const auto& arguments : argument_lists) {
    TempDir dir;
    const RunResult result = wavsquash(dir, arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, banner + usage);
    EXPECT_TRUE(dir.entries().empty());
  }
}

TEST(Wavsquash, MissingInputCannotBeOpened) {
  TempDir dir;
  const RunResult result = wavsquash(dir, {"missing.wav", "out.adp"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, failure_text(opening, "Error opening input file."));
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Wavsquash, InputShorterThanTheHeaderIsAnAllocationError) {
  for (std::size_t size : {0, 1, 43}) {
    TempDir dir;
    write_file(dir / "in.wav", Bytes(size, 1));
    const RunResult result = wavsquash(dir, {"in.wav", "out.adp"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, failure_text(opening + done + copying, "Error alocating memory."));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
  }
}

// A sysfs attribute claims a length of a page but reads back far fewer
// bytes: a real short read.
TEST(Wavsquash, ShortReadIsAReadError) {
  const char* candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
                              "/sys/kernel/profiling"};
  std::string source;
  for (const char* candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && std::filesystem::file_size(candidate, error) >= 4096) {
      source = candidate;
      break;
    }
  }
  if (source.empty()) GTEST_SKIP() << "no sysfs attribute to read";
  TempDir dir;
  const RunResult result = wavsquash(dir, {source, "out.adp"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, failure_text(opening + done + copying, "Error reading input file."));
  EXPECT_TRUE(dir.entries().empty());
}

#ifndef ADPTOOLS_SANITIZED  // the sanitizers need more address space than these limits allow
TEST(Wavsquash, InputBufferThatCannotBeAllocated) {
  if (!can_limit_resources()) GTEST_SKIP() << "no address-space limit here";
  TempDir dir;
  write_sparse_file(dir / "in.wav", 1ull << 30);
  RunOptions options;
  options.address_space_limit = 256ull << 20;
  const RunResult result = wavsquash(dir, {"in.wav", "out.adp"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, failure_text(opening + done + copying, "Error alocating memory."));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
}

// Too little address space for a stack per processor: fewer threads (or
// none), the same bytes.
TEST(Wavsquash, TightAddressSpaceStillGivesTheSameBytes) {
  if (!can_limit_resources()) GTEST_SKIP() << "no address-space limit here";
  TempDir dir;
  const auto samples = signals::generate(signals::Kind::speech, 22050 * 10);
  write_file(dir / "in.wav", signals::wav_file(samples));
  RunOptions options;
  options.address_space_limit = 20ull << 20;
  const RunResult result = wavsquash(dir, {"in.wav", "out.adp"}, options);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(read_file(dir / "out.adp"), expected_adp(samples));
}

TEST(Wavsquash, DataBlockThatCannotBeAllocated) {
  if (!can_limit_resources()) GTEST_SKIP() << "no address-space limit here";
  // The input buffer fits the limit, the quarter-size data block does not.
  TempDir dir;
  write_sparse_file(dir / "in.wav", (400ull << 20) + 44);
  RunOptions options;
  options.address_space_limit = 480ull << 20;
  const RunResult result = wavsquash(dir, {"in.wav", "out.adp"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, failure_text(opening + done + copying + done + encoding, "Error allocating memory."));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
}
#endif

TEST(Wavsquash, DataBlockPastTheLengthFieldIsRefusedBeforeAnyFileIsMade) {
  if (!can_make_sparse_files()) GTEST_SKIP() << "a 16 GiB input would be written out";
  TempDir dir;
  // 2^33 samples give a data block of 2^32 - 1 bytes: the largest that fits.
  // One more pair of samples does not.
  write_sparse_file(dir / "in.wav", 44 + (2ull << 33) + 4);
  write_file(dir / "out.adp", {1, 2, 3});
  const RunResult result = wavsquash(dir, {"in.wav", "out.adp"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, failure_text(opening + done + copying,
                                        "Input too large: its ADP data block would pass the 4294967295 bytes that "
                                        "the length field can hold."));
  EXPECT_EQ(read_file(dir / "out.adp"), (Bytes{1, 2, 3}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.adp"}));
}

TEST(Wavsquash, OutputThatCannotBeCreated) {
  TempDir dir;
  write_file(dir / "in.wav", signals::wav_file(signals::generate(signals::Kind::speech, 1000)));
  std::filesystem::create_directory(dir / "taken.adp");
  for (const char* output : {"no/such/dir/out.adp", "taken.adp", ""}) {
    const RunResult result = wavsquash(dir, {"in.wav", output});
    EXPECT_EQ(result.status, 1) << output;
    EXPECT_EQ(result.output, failure_text(up_to_writing, "Error creating output file.")) << output;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "taken.adp"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "taken.adp"));
  }
}

// A file-size limit makes the writes fail for real, at the header, in the
// data block or only at the final flush; the file that was there survives.
TEST(Wavsquash, WriteFailureLeavesTheExistingOutputAlone) {
  if (!can_limit_resources()) GTEST_SKIP() << "no file-size limit here";
  const auto samples = signals::generate(signals::Kind::speech, 22050 * 3);
  for (std::uint64_t limit : {0, 10, 16, 5000, 33000}) {
    TempDir dir;
    write_file(dir / "in.wav", signals::wav_file(samples));
    const Bytes previous = {'o', 'l', 'd'};
    write_file(dir / "out.adp", previous);
    RunOptions options;
    options.file_size_limit = limit;
    const RunResult result = wavsquash(dir, {"in.wav", "out.adp"}, options);
    EXPECT_EQ(result.status, 1) << "limit " << limit;
    EXPECT_EQ(result.output, failure_text(up_to_writing, "Error writing in output file.")) << limit;
    EXPECT_EQ(read_file(dir / "out.adp"), previous);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.adp"}));
  }
}

// A new file gets 0666 less the umask; a replaced one keeps its own mode.
TEST(Wavsquash, NewOutputsGetTheUsualModeAndReplacedOnesKeepTheirs) {
  TempDir dir;
  const auto samples = signals::generate(signals::Kind::noise, 3000);
  write_file(dir / "in.wav", signals::wav_file(samples));
  write_file(dir / "old.adp", Bytes(100000, 0xCC));
  using std::filesystem::perms;
  std::filesystem::permissions(dir / "old.adp", perms::owner_read | perms::owner_write);
  RunOptions options;
  if (can_limit_resources()) options.umask = 027;
  for (const char* name : {"new.adp", "old.adp"}) {
    const RunResult result = wavsquash(dir, {"in.wav", name}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir / name), expected_adp(samples));
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "new.adp", "old.adp"}));
  if (can_limit_resources()) {
    EXPECT_EQ(std::filesystem::status(dir / "new.adp").permissions() & perms::all,
              perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_EQ(std::filesystem::status(dir / "old.adp").permissions() & perms::all,
              perms::owner_read | perms::owner_write);
  }
}

// Names outside ASCII reach the file system intact, on Windows too.
TEST(Wavsquash, PathsOutsideAscii) {
  TempDir dir;
  const std::string input =
      "\xC3\x9C"
      "berspur/voix_\xC3\xA9t\xC3\xA9.wav";                                            // Überspur/voix_été.wav
  const std::string output = "\xE6\x97\xA5\xE6\x9C\xAC/\xE9\x9F\xB3\xE5\xA3\xB0.adp";  // 日本/音声.adp
  std::filesystem::create_directory(dir.path() / utf8_path("\xC3\x9C"
                                                           "berspur"));
  std::filesystem::create_directory(dir.path() / utf8_path("\xE6\x97\xA5\xE6\x9C\xAC"));
  const auto samples = signals::generate(signals::Kind::speech, 5000);
  write_file(dir.path() / utf8_path(input), signals::wav_file(samples));
  const RunResult result = wavsquash(dir, {input, output});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(read_file(dir.path() / utf8_path(output)), expected_adp(samples));
}

// Line breaks go out as the console expects them: "\r\n" on Windows, where
// standard output is in text mode, and "\n" elsewhere.
TEST(Wavsquash, ConsoleLineBreaks) {
  TempDir dir;
  const RunResult result = wavsquash(dir, {});
  std::string expected;
  for (char c : banner + usage) {
#ifdef _WIN32
    if (c == '\n') expected += '\r';
#endif
    expected += c;
  }
  EXPECT_EQ(result.raw_output, expected);
}

TEST(Wavsquash, InputAndOutputMayBeTheSameFile) {
  TempDir dir;
  const auto samples = signals::generate(signals::Kind::speech, 30000);
  write_file(dir / "sound", signals::wav_file(samples));
  const RunResult result = wavsquash(dir, {"sound", "sound"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir / "sound"), expected_adp(samples));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sound"});
}

}  // namespace
