// adp2wav as a user runs it: the WAV bytes it writes, what it prints, its
// statuses, and the encode-decode round trip with wavsquash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "encode_reference.hpp"
#include "fixtures.hpp"
#include "run_program.hpp"
#include "signals.hpp"

namespace {

using namespace testing_support;

// Runs the program inside the temporary folder, so tests pass bare names and find the same bare
// names in its messages. The options are taken by value because directory is overwritten here.
RunResult adp2wav(const TempDir& dir, const std::vector<std::string>& arguments, RunOptions options = {}) {
  options.directory = dir.path();
  RunResult result = run_program(ADP2WAV_PATH, arguments, options);
  EXPECT_FALSE(result.timed_out);
  return result;
}

// Skips the 44-byte header and joins little-endian pairs: FD FF becomes 0xFFFD, which is -3. An
// odd last byte is left out, and a file with no data gives an empty vector.
std::vector<std::int16_t> wav_samples(const Bytes& wav) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(wav[i] | (wav[i + 1] << 8)));
  }
  return samples;
}

// What the encoder tracked: the seed sample, then the value after each code.
std::vector<std::int16_t> tracked_values(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> codes = adp::encode_samples(samples);
  codes.resize(codes.size() - codes.size() % 2);  // an odd last code is not stored
  // The seed comes before any code, so the result is one longer than the stored codes. samples
  // must not be empty.
  std::vector<std::int16_t> values{samples[0]};
  adp::CodecState state{samples[0], 0};
  for (std::uint8_t code : codes) {
    state = rule_step(state, code);
    values.push_back(static_cast<std::int16_t>(state.predictor));
  }
  return values;
}

// Rebuilds the line the program should print, over the samples both sides have. It fits two or
// more samples, as the plural is fixed. With no noise the division gives infinity, printed as inf.
std::string snr_line(const std::vector<std::int16_t>& original, const std::vector<std::int16_t>& decoded) {
  const std::size_t common = std::min(original.size(), decoded.size());
  double signal = 0, noise = 0;
  int peak = 0;
  for (std::size_t i = 0; i < common; ++i) {
    signal += double(original[i]) * original[i];
    // The conversion to double comes before the product: a difference can reach 65535, and its
    // square would overflow an int.
    noise += double(original[i] - decoded[i]) * (original[i] - decoded[i]);
    peak = std::max(peak, std::abs(original[i] - decoded[i]));
  }
  char line[200];
  std::snprintf(line, sizeof line, "SNR against original.wav: %.1f dB over %zu samples, peak absolute error %d\n",
                10 * std::log10(signal / noise), common, peak);
  return line;
}

class RoundTrip : public ::testing::TestWithParam<signals::Kind> {};

// Encodes with wavsquash, decodes with adp2wav, and compares the result with values worked out
// here from the encoder's codes by rule_step. The match must be exact, because encoder and decoder
// follow the same predictor; any difference between original and decoded sound then comes from the
// coding itself.
TEST_P(RoundTrip, DecodesExactlyWhatTheEncoderTracked) {
  // The even sample count leaves an odd number of codes after the seed, so the dropped last code
  // is covered too.
  std::vector<std::int16_t> original = signals::generate(GetParam(), 22050 * 2 + 2, 4);
  original[0] = 0;  // the decoder starts from 0
  TempDir dir;
  write_file(dir / "original.wav", signals::wav_file(original));
  RunOptions options;
  options.directory = dir.path();
  // An assertion, since the decoding below has no input unless this step succeeds.
  ASSERT_EQ(run_program(WAVSQUASH_PATH, {"original.wav", "sound.adp"}, options).status, 0);
  const RunResult result = adp2wav(dir, {"--reference", "original.wav", "sound.adp", "decoded.wav"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  const std::vector<std::int16_t> expected = tracked_values(original);
  const Bytes wav = read_file(dir / "decoded.wav");
  EXPECT_EQ(wav_samples(wav), expected);
  // The SNR is computed from the expected values, not from decoded.wav, so this checks the
  // program's own arithmetic separately from the samples it wrote.
  EXPECT_EQ(result.output, "Wrote decoded.wav: " + std::to_string(expected.size()) + " samples at 22050 Hz\n" +
                               snr_line(original, expected));
}

// The signal names become part of the test names, so they must be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Signals, RoundTrip,
                         ::testing::Values(signals::Kind::speech, signals::Kind::noise, signals::Kind::square),
                         [](const auto& info) { return std::string(signals::name(info.param)); });

TEST(Adp2wav, WritesACanonicalMonoWav) {
  // Codes 7 and 7 from predictor 0, step index 0: 3, then 10 (step 16).
  TempDir dir;
  write_file(dir / "in.adp", adp_file({0x77}));
  const RunResult result = adp2wav(dir, {"in.adp", "out.wav"});
  EXPECT_EQ(result.status, 0);
  // Three 16-bit samples make 6 data bytes, and the RIFF size is 36 + 6 = 42. 0x5622 is the rate
  // 22050, and 0xAC44 is 44100 bytes a second at 2 bytes a frame. The samples 0, 3 and 10 close
  // the file.
  const Bytes expected = {'R', 'I', 'F', 'F', 42,  0,   0, 0,    'W',  'A', 'V', 'E',  'f',  'm', 't', ' ', 16,
                          0,   0,   0,   1,   0,   1,   0, 0x22, 0x56, 0,   0,   0x44, 0xAC, 0,   0,   2,   0,
                          16,  0,   'd', 'a', 't', 'a', 6, 0,    0,    0,   0,   0,    3,    0,   10,  0};
  EXPECT_EQ(read_file(dir / "out.wav"), expected);
}

TEST(Adp2wav, DecodesStereoWithAStatePerChannel) {
  // High nibbles 7, 7 for the first channel; low nibbles 15, 0 for the second.
  TempDir dir;
  write_file(dir / "in.adp", adp_file({0x7F, 0x70}));
  const RunResult result = adp2wav(dir, {"--stereo", "in.adp", "out.wav"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "Wrote out.wav: 3 frames of two channels at 22050 Hz\n");
  const Bytes wav = read_file(dir / "out.wav");
  // Each input byte holds one code for either channel, so two bytes and the starting frame give 3
  // frames of 4 bytes, 12 in all.
  ASSERT_EQ(wav.size(), 44u + 12);
  // From the channel count to the bits per sample: 2 channels, 22050 Hz, 0x15888 = 88200 bytes a
  // second, 4 bytes a frame, 16 bits.
  EXPECT_EQ(Bytes(wav.begin() + 22, wav.begin() + 36), (Bytes{2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0, 16, 0}));
  // Interleaved frames: the first channel goes 0, 3, 10 as in the mono test, the second 0, -3, -3.
  // One state shared by both would mix the two runs.
  EXPECT_EQ(wav_samples(wav), (std::vector<std::int16_t>{0, 0, 3, -3, 10, -3}));
}

// The starting value is written before any code is read, so a file with a header and no data still
// gives one sample.
TEST(Adp2wav, EmptyDataBlockGivesTheStartingSample) {
  TempDir dir;
  write_file(dir / "in.adp", adp_file({}));
  const RunResult result = adp2wav(dir, {"in.adp", "out.wav"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(wav_samples(read_file(dir / "out.wav")), std::vector<std::int16_t>{0});
}

TEST(Adp2wav, WarnsWhenTheLengthFieldDisagreesAndDecodesWhatIsThere) {
  TempDir dir;
  // The second argument goes into the header's length field, here 300 against 2 real bytes.
  write_file(dir / "in.adp", adp_file({0x77, 0x00}, 300));
  const RunResult result = adp2wav(dir, {"in.adp", "out.wav"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors,
            "adp2wav: warning: the header of in.adp gives 300 data bytes but 2 follow it; decoding those\n");
  // Two bytes hold four codes, and the starting sample makes five; the 300 in the header has no
  // effect on the count.
  EXPECT_EQ(wav_samples(read_file(dir / "out.wav")).size(), 5u);
}

// A reference with no sample, or with one: decoded codes 7, 7 give 0, 3, 10.
#ifndef _WIN32  // Windows names hold no control characters
// A name with control characters is printed quoted, as adptool prints it:
// it can neither split a line nor reach the terminal as a command.
TEST(Adp2wav, NamesThatWouldActOnTheTerminalAreQuoted) {
  TempDir dir;
  const std::string input = "two\nlines.adp", output = "\033[2Jclear.wav";
  write_file(dir / input, adp_file(signals::random_bytes(100, 1), 300));
  const RunResult result = adp2wav(dir, {input, output});
  EXPECT_EQ(result.status, 0) << result.errors;
  // ESC is octal 033 and gets a $'...' piece of its own; the printable rest follows in one quoted
  // stretch.
  EXPECT_TRUE(result.output.starts_with("Wrote $'\\033''[2Jclear.wav': ")) << result.output;
  // The newline, octal 012, falls between two quoted stretches, so the warning stays on one line.
  EXPECT_EQ(result.errors,
            "adp2wav: warning: the header of 'two'$'\\012''lines.adp' gives 300 data bytes but 100 follow it; "
            "decoding those\n");
  // The message for a file that cannot be opened takes another path through the program. Its
  // ending depends on the system, so the test looks just for a raw ESC byte.
  const RunResult missing = adp2wav(dir, {"\033]0;x\007.adp", "out.wav"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.errors.find('\033'), std::string::npos) << missing.errors;
}
#endif

TEST(Adp2wav, ComparisonsOfNoneOrOneSampleSaySo) {
  TempDir dir;
  write_file(dir / "in.adp", adp_file({0x77}));
  // The decoded samples are 0, 3, 10. Against {4} the one shared sample has signal 16 and noise
  // 16, a ratio of 1 and so 0.0 dB, with "sample" in the singular. Against {0, 3} the noise is 0,
  // hence inf.
  const std::pair<std::vector<std::int16_t>, std::string> cases[] = {
      {{}, "SNR against ref.wav: nothing to compare, no sample is in both files\n"},
      {{4}, "SNR against ref.wav: 0.0 dB over 1 sample, peak absolute error 4\n"},
      {{0, 3}, "SNR against ref.wav: inf dB over 2 samples, peak absolute error 0\n"},
  };
  for (const auto& [reference, line] : cases) {
    Bytes wav = signals::wav_file(reference);
    write_file(dir / "ref.wav", wav);
    const RunResult result = adp2wav(dir, {"--reference", "ref.wav", "in.adp", "out.wav"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Wrote out.wav: 3 samples at 22050 Hz\n" + line);
  }
}

// One command line that must fail. The name ends up in the test's name, and errors_start is a
// prefix, because what follows may be a system message or the rest of the usage text.
struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string errors_start;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Adp2wavFails : public ::testing::TestWithParam<FailureCase> {};

// All cases run in the same prepared folder. An out.wav that already exists shows that a failure
// neither replaces nor truncates it, and the final listing shows that no partial or temporary file
// stays behind.
TEST_P(Adp2wavFails, SaysWhyAndWritesNothing) {
  const FailureCase& c = GetParam();
  TempDir dir;
  write_file(dir / "good.adp", adp_file({0x12, 0x34}));
  // One byte short of the 16-byte header; short.wav is likewise one below 44.
  write_file(dir / "short.adp", Bytes(15, 0));
  write_file(dir / "short.wav", Bytes(43, 0));
  write_file(dir / "out.wav", {'o', 'l', 'd'});
  const RunResult result = adp2wav(dir, c.arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.output, "");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(result.errors.rfind(c.errors_start, 0), 0u) << result.errors;
  EXPECT_EQ(read_file(dir / "out.wav"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"good.adp", "out.wav", "short.adp", "short.wav"}));
}

// Status 1 stands for files that cannot be read or written, 2 for a wrong command line. The last
// case also names a reference that is too short, yet expects status 2: the clash of options must
// be reported before that file is judged.
INSTANTIATE_TEST_SUITE_P(
    Cases, Adp2wavFails,
    ::testing::Values(
        FailureCase{"missing_input", {"none.adp", "out.wav"}, 1, "adp2wav: cannot open none.adp: "},
        FailureCase{"input_a_directory", {".", "out.wav"}, 1, "adp2wav: cannot open .: "},
        FailureCase{
            "short_input", {"short.adp", "out.wav"}, 1, "adp2wav: short.adp is shorter than the 16-byte ADP header\n"},
        FailureCase{"short_reference",
                    {"--reference", "short.wav", "good.adp", "out.wav"},
                    1,
                    "adp2wav: short.wav is shorter than a 44-byte WAV header\n"},
        FailureCase{
            "output_in_missing_directory", {"good.adp", "no/out.wav"}, 1, "adp2wav: cannot create no/out.wav: "},
        FailureCase{
            "no_arguments", {}, 2, "adp2wav: expected an input ADP file and an output WAV file\nUsage: adp2wav"},
        FailureCase{"unknown_option", {"--mono", "good.adp", "out.wav"}, 2, "adp2wav: unknown option --mono\nUsage:"},
        FailureCase{"reference_with_stereo",
                    {"--stereo", "--reference", "short.wav", "good.adp", "out.wav"},
                    2,
                    "adp2wav: --reference compares mono sound only\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Adp2wav, HelpAndVersionGoToStandardOutputWithStatusZero) {
  TempDir dir;
  const RunResult help = adp2wav(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: adp2wav [--stereo] [--reference original.wav] <input.adp> <output.wav>\n", 0),
            0u);
  EXPECT_EQ(help.errors, "");
  const RunResult version = adp2wav(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  // ADPTOOLS_VERSION is a string literal macro, joined to its neighbours at compile time, so
  // program and test must be built with the same value.
  EXPECT_EQ(version.output, "adp2wav " ADPTOOLS_VERSION "\n");
  EXPECT_EQ(version.errors, "");
}

// Makes the write itself fail after the input has been read. The 5000 data bytes hold 10000 codes,
// so the WAV needs 44 + 2 * 10001 = 20046 bytes, far over the limit of 1000. The old output must
// survive with no temporary file beside it.
TEST(Adp2wav, WriteFailureLeavesTheExistingOutputAlone) {
  if (!can_limit_resources()) GTEST_SKIP() << "no file-size limit here";
  TempDir dir;
  write_file(dir / "in.adp", adp_file(Bytes(5000, 0x17)));
  write_file(dir / "out.wav", {'o', 'l', 'd'});
  RunOptions options;
  options.file_size_limit = 1000;
  const RunResult result = adp2wav(dir, {"in.adp", "out.wav"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "adp2wav: cannot write out.wav: File too large\n");
  EXPECT_EQ(read_file(dir / "out.wav"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.adp", "out.wav"}));
}

#ifdef _WIN32
// NUL takes any output and stays what it is; on POSIX the device tests
// cover /dev/null's kind.
TEST(NullDevice, IsAnOutputForEveryProgramThatNamesOne) {
  TempDir dir;
  write_file(dir / "in.wav", signals::wav_file(signals::generate(signals::Kind::speech, 5000)));
  write_file(dir / "in.adp", adp_file(Bytes(5000, 0x17)));
  RunOptions options;
  options.directory = dir.path();
  const RunResult encoded = run_program(WAVSQUASH_PATH, {"in.wav", "NUL"}, options);
  EXPECT_EQ(encoded.status, 0) << encoded.output;
  // A 16-byte header and 2499 data bytes: 5000 samples leave 4999 codes after the seed, and the
  // odd last one is not stored.
  EXPECT_NE(encoded.output.find("Finished! 2515 bytes written."), std::string::npos);
  const RunResult decoded = run_program(ADP2WAV_PATH, {"in.adp", "NUL"}, options);
  EXPECT_EQ(decoded.status, 0) << decoded.errors;
  // Just the two inputs remain, so neither program made a real file called NUL in the folder.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.adp", "in.wav"}));
}
#endif

}  // namespace
