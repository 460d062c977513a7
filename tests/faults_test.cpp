// Real faults under the built programs, no mocks: inputs that are not
// regular files, outputs that cannot be made, a full filesystem. Each must
// give its message and status, leave no partial or temporary file, and leave
// any existing output as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "run_program.hpp"
#include "signals.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The strings below are built from one another. Objects at namespace scope in one file are
// initialized from top to bottom, so the banner has to stay above the messages that start with it.
const std::string wav_banner = wavsquash_banner;
const std::string open_failed = wav_banner + "Opening input file... \n- Error opening input file.\n";
// The creating step reports DONE! even though the output cannot be made: the failure is expected
// under the writing step. Both the dangling link and the path below a regular file must give this
// same text.
const std::string create_failed = wav_banner +
                                  "Opening input file... DONE!\nCopying input file to memory... DONE!\n"
                                  "Encoding... DONE!\nCreating output file... DONE!\nWriting output file... \n"
                                  "- Error creating output file.\n";
const std::string merge_banner = chanmerge_banner;
// Contents of a file that exists before the run. Finding the same four bytes afterwards shows that
// a failed program neither truncated nor replaced it.
const Bytes previous = {'k', 'e', 'e', 'p'};

// One row of the table: setup fills a fresh directory, then the program runs there with the
// arguments. The exit status is not stored, since the test expects 1 for each row. The entries are
// compared in order, so list them as TempDir::entries returns them, which in this table means
// sorted.
struct Fault {
  const char* name;
  const char* program;
  std::function<void(const TempDir&)> setup;
  std::vector<std::string> arguments;
  std::string output;                // standard output
  std::string errors;                // standard error
  std::vector<std::string> entries;  // the directory afterwards
};

// GoogleTest finds this by argument lookup and prints the row's name when a test fails, instead of
// the raw bytes of the struct.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// A valid input, so that the run gets past reading and encoding and the fault lies in the output
// alone.
void wav(const TempDir& dir) {
  write_file(dir / "in.wav", signals::wav_file(signals::generate(signals::Kind::speech, 3000)));
}
Bytes adp_bytes(std::uint32_t data_size) { return adp_file(Bytes(data_size, 0x35)); }
void adp(const TempDir& dir) { write_file(dir / "in.adp", adp_bytes(184)); }
// chanmerge gets no arguments and reads this fixed name from its working directory. These are 200
// raw bytes, without the wrapping that adp_file gives in.adp.
void stereo(const TempDir& dir) { write_file(dir / "2.adp", Bytes(200, 0x35)); }
// The assertion returns from this helper only, so the caller goes on after a failed mkfifo and the
// test is still marked as failed. Nothing ever opens the FIFO for writing, so a program that opens
// it for reading in the ordinary way would block.
void fifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }
// The target comes first. A relative target is resolved from the link's own directory, so
// gone/out.adp points into a folder that does not exist and creating through the link fails.
void link(const fs::path& target, const fs::path& path) { fs::create_symlink(target, path); }

// Inputs are a directory, a FIFO, a device or an empty name; outputs are a dangling link, a
// directory or a path below a regular file. wavsquash and chanmerge rows expect their message on
// standard output and nothing on standard error; adp2wav rows expect the reverse. The last list of
// a row holds only what its setup made, so a leftover of any name fails the comparison.
std::vector<Fault> faults() {
  return {
      {"wavsquash_input_directory",
       WAVSQUASH_PATH,
       [](const TempDir& d) { fs::create_directory(d / "in.wav"); },
       {"in.wav", "out.adp"},
       open_failed,
       "",
       {"in.wav"}},
      {"wavsquash_input_fifo",
       WAVSQUASH_PATH,
       [](const TempDir& d) { fifo(d / "in.wav"); },
       {"in.wav", "out.adp"},
       open_failed,
       "",
       {"in.wav"}},
      {"wavsquash_input_dev_null",
       WAVSQUASH_PATH,
       [](const TempDir&) {},
       {"/dev/null", "out.adp"},
       open_failed,
       "",
       {}},
      {"wavsquash_input_empty_name", WAVSQUASH_PATH, [](const TempDir&) {}, {"", "out.adp"}, open_failed, "", {}},
      {"wavsquash_output_dangling_link",
       WAVSQUASH_PATH,
       [](const TempDir& d) { wav(d), link("gone/out.adp", d / "out.adp"); },
       {"in.wav", "out.adp"},
       create_failed,
       "",
       {"in.wav", "out.adp"}},
      {"wavsquash_output_in_a_file",
       WAVSQUASH_PATH,
       [](const TempDir& d) { wav(d), write_file(d / "file", previous); },
       {"in.wav", "file/out.adp"},
       create_failed,
       "",
       {"file", "in.wav"}},
      {"chanmerge_input_fifo",
       CHANMERGE_PATH,
       [](const TempDir& d) { fifo(d / "2.adp"); },
       {},
       merge_banner + "Error opening 2.adp\n\n",
       "",
       {"2.adp"}},
      {"chanmerge_input_dev_null",
       CHANMERGE_PATH,
       [](const TempDir& d) { link("/dev/null", d / "2.adp"); },
       {},
       merge_banner + "Error opening 2.adp\n\n",
       "",
       {"2.adp"}},
      {"chanmerge_output_dangling_link",
       CHANMERGE_PATH,
       [](const TempDir& d) { stereo(d), link("gone/2m.ADP", d / "2m.ADP"); },
       {},
       merge_banner + "Error creating 2m.ADP\n\n",
       "",
       {"2.adp", "2m.ADP"}},
      {"adp2wav_input_fifo",
       ADP2WAV_PATH,
       [](const TempDir& d) { fifo(d / "in.adp"); },
       {"in.adp", "out.wav"},
       "",
       "adp2wav: cannot open in.adp: not a regular file\n",
       {"in.adp"}},
      {"adp2wav_input_dev_null",
       ADP2WAV_PATH,
       [](const TempDir&) {},
       {"/dev/null", "out.wav"},
       "",
       "adp2wav: cannot open /dev/null: not a regular file\n",
       {}},
      {"adp2wav_output_directory",
       ADP2WAV_PATH,
       [](const TempDir& d) { adp(d), fs::create_directory(d / "out.wav"); },
       {"in.adp", "out.wav"},
       "",
       "adp2wav: cannot create out.wav: Is a directory\n",
       {"in.adp", "out.wav"}},
      {"adp2wav_output_dangling_link",
       ADP2WAV_PATH,
       [](const TempDir& d) { adp(d), link("gone/out.wav", d / "out.wav"); },
       {"in.adp", "out.wav"},
       "",
       "adp2wav: cannot create out.wav: No such file or directory\n",
       {"in.adp", "out.wav"}},
  };
}

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, AreReportedAndLeaveNothingBehind) {
  const Fault& f = GetParam();
  TempDir dir;
  f.setup(dir);
  RunOptions options;
  options.directory = dir.path();
  // Turns a program that blocks on a FIFO into a failed test instead of a stuck suite.
  options.timeout_seconds = 20;
  const RunResult result = run_program(f.program, f.arguments, options);
  EXPECT_FALSE(result.timed_out) << "hung";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, f.output);
  EXPECT_EQ(result.errors, f.errors);
  EXPECT_EQ(dir.entries(), f.entries);
  // Only the row that writes to file/out.adp makes this file; the others skip the check.
  if (fs::exists(dir / "file")) {
    EXPECT_EQ(read_file(dir / "file"), previous);
  }
  // The list of entries compares names only, so a link replaced by a regular file would pass it.
  // symlink_status does not follow links: a dangling link is still seen as a link, and a directory
  // as a directory.
  for (const char* name : {"out.adp", "2m.ADP", "out.wav"}) {
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(dir / name))) << name << " was created";
  }
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(faults()),
                         [](const auto& info) { return std::string(info.param.name); });

// Writing through a symbolic link replaces the file it points to and keeps
// the link, as an ordinary create would.
TEST(Links, OutputThroughALinkReplacesItsTarget) {
  TempDir dir;
  wav(dir);
  fs::create_directory(dir / "real");
  write_file(dir / "real/out.adp", previous);
  link("real/out.adp", dir / "out.adp");
  RunOptions options;
  options.directory = dir.path();
  EXPECT_EQ(run_program(WAVSQUASH_PATH, {"in.wav", "out.adp"}, options).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "out.adp"));
  EXPECT_NE(read_file(dir / "real/out.adp"), previous);
  // The header takes 16 bytes. Of the 3000 samples the first is the seed and the other 2999 give
  // one code each; two codes fill a byte and the odd last one is dropped, which leaves 1499.
  EXPECT_EQ(read_file(dir / "real/out.adp").size(), 16u + 1499);
}

// A filesystem of 64 KiB that fills up: root may mount one.
class FullFilesystem : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running, but TearDown is still called. mounted_ is
  // therefore set only after the mount has succeeded.
  void SetUp() override {
    fs::create_directory(dir_ / "small");
    if (mount("tmpfs", (dir_ / "small").c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
    }
    mounted_ = true;
  }
  // Members are destroyed after TearDown, so the small filesystem is gone before dir_ is.
  void TearDown() override {
    if (mounted_) umount((dir_ / "small").c_str());
  }
  TempDir dir_;
  bool mounted_ = false;
};

TEST_F(FullFilesystem, EveryProgramReportsTheFailedWriteAndKeepsTheOldFile) {
  // Both inputs lie outside the small filesystem and take none of its space. The 66150 samples
  // encode to 16 + 33074 bytes.
  write_file(dir_ / "in.wav", signals::wav_file(signals::generate(signals::Kind::noise, 22050 * 3)));
  write_file(dir_ / "in.adp", adp_bytes(40000));
  // Each small file takes a page; what is left after 2.adp is 12 KiB, and
  // every output here is larger.
  for (const char* name : {"out.adp", "out.wav", "2m.ADP"}) write_file(dir_ / "small" / name, previous);
  // 16 + 40000 bytes take ten pages of 4 KiB. With the three small files that makes 13 of the 16
  // pages.
  write_file(dir_ / "small/2.adp", adp_bytes(40000));
  RunOptions options;
  options.directory = dir_.path();
  const RunResult encoded = run_program(WAVSQUASH_PATH, {"in.wav", "small/out.adp"}, options);
  EXPECT_EQ(encoded.status, 1);
  EXPECT_NE(encoded.output.find("\n- Error writing in output file.\n"), std::string::npos);
  const RunResult decoded = run_program(ADP2WAV_PATH, {"in.adp", "small/out.wav"}, options);
  EXPECT_EQ(decoded.status, 1);
  EXPECT_EQ(decoded.errors, "adp2wav: cannot write small/out.wav: No space left on device\n");
  // chanmerge takes no output name, so its working directory has to be the full filesystem itself.
  options.directory = dir_ / "small";
  const RunResult merged = run_program(CHANMERGE_PATH, {}, options);
  EXPECT_EQ(merged.status, 1);
  EXPECT_EQ(merged.output, merge_banner + "Error writing 2m.ADP\n\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / "small")) names.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2.adp", "2m.ADP", "out.adp", "out.wav"}));
  for (const char* name : {"out.adp", "out.wav", "2m.ADP"})
    EXPECT_EQ(read_file(dir_ / "small" / name), previous) << name;
}

}  // namespace
