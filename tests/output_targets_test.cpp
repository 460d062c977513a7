// Whatever a user points the programs' output at: a FIFO, a device, a link
// to one, a long name, a file with other links or in a read-only directory;
// and what happens when the process is interrupted or its standard output
// has gone. Nothing may be destroyed, nothing left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "run_program.hpp"
#include "signals.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// One program, its input made in a directory, and the name it writes to.
struct Program {
  const char* name;
  const char* path;
  std::function<void(const fs::path&)> make_input;
  std::function<std::vector<std::string>(const std::string& output)> arguments;
  std::string output;  // where it writes, when free to choose
  // Its text for an output it cannot or will not create, on stdout for
  // wavsquash and chanmerge, stderr for adp2wav; % is the reason.
  std::string create_failure;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

std::vector<Program> programs() {
  return {
      {"wavsquash", WAVSQUASH_PATH,
       [](const fs::path& dir) {
         write_file(dir / "in.wav", signals::wav_file(signals::generate(signals::Kind::speech, 30000)));
       },
       [](const std::string& output) {
         return std::vector<std::string>{"in.wav", output};
       },
       "out.adp", "\n- Error creating output file.\n"},
      {"chanmerge", CHANMERGE_PATH,
       [](const fs::path& dir) { write_file(dir / "2.adp", adp_file(signals::random_bytes(30000, 3))); },
       [](const std::string&) { return std::vector<std::string>{}; }, "2m.ADP", "Error creating 2m.ADP\n\n"},
      {"adp2wav", ADP2WAV_PATH,
       [](const fs::path& dir) { write_file(dir / "in.adp", adp_file(signals::random_bytes(30000, 4))); },
       [](const std::string& output) {
         return std::vector<std::string>{"in.adp", output};
       },
       "out.wav", "cannot create out.wav: %\n"},
  };
}

RunResult run(const Program& program, const fs::path& dir, const std::string& output, RunOptions options = {}) {
  options.directory = dir;
  options.timeout_seconds = 60;
  std::string path = program.path;
  if (options.user_and_group) {
    // Another user may not reach the build folder (a checkout in a 0700
    // home folder): a copy of the program where the test's files are.
    const fs::path copy = dir.parent_path() / program.name;
    std::error_code ignored;
    fs::copy_file(program.path, copy, fs::copy_options::overwrite_existing, ignored);
    path = copy.string();
  }
  RunResult result = run_program(path, program.arguments(output), options);
  EXPECT_FALSE(result.timed_out) << program.name << " hung";
  return result;
}

// The bytes the program writes to a plain new file.
Bytes expected_output(const Program& program) {
  TempDir dir;
  program.make_input(dir.path());
  const RunResult result = run(program, dir.path(), program.output);
  EXPECT_EQ(result.status, 0);
  return read_file(dir / program.output);
}

// The program's text for an output it did not create.
void expect_failure_text(const Program& program, const RunResult& result, const std::string& reason) {
  std::string text = program.create_failure;
  EXPECT_EQ(result.status, 1);
  if (const auto at = text.find('%'); at != std::string::npos) text.replace(at, 1, reason);
  if (std::string(program.name) == "adp2wav") {
    EXPECT_EQ(result.errors, "adp2wav: " + text);
  } else {
    EXPECT_TRUE(result.output.ends_with(text)) << result.output;
  }
}

bool is_character_device(const fs::path& path) { return fs::is_character_file(fs::symlink_status(path)); }

class OutputTargets : public ::testing::TestWithParam<Program> {};

TEST_P(OutputTargets, AFifoWithAReaderGetsTheBytes) {
  const Program& program = GetParam();
  TempDir dir;
  program.make_input(dir.path());
  const fs::path fifo = dir / program.output;
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The reader opens without waiting and reads until the writer has been
  // and gone, or the program has ended, whatever it did to the FIFO.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::atomic<bool> ended = false;
  Bytes received;
  std::thread reader([&] {
    std::uint8_t buffer[65536];
    for (;;) {
      pollfd ready{fd, POLLIN, 0};
      const bool last = ended;
      ::poll(&ready, 1, 50);
      ssize_t got;
      while ((got = ::read(fd, buffer, sizeof buffer)) > 0) received.insert(received.end(), buffer, buffer + got);
      if (last || (got == 0 && (ready.revents & POLLHUP))) break;
    }
  });
  const RunResult result = run(program, dir.path(), program.output);
  ended = true;
  reader.join();
  ::close(fd);
  EXPECT_EQ(result.status, 0) << result.output << result.errors;
  EXPECT_EQ(received, expected_output(program));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(dir.entries().size(), 2u);
}

// Device nodes made in the test's directory, alike to /dev/null (1, 3) and
// /dev/full (1, 7), directly and through a symbolic link: the null device is
// written, any other refused, and both stay as they were.
TEST_P(OutputTargets, OnlyTheNullDeviceIsWritten) {
  const Program& program = GetParam();
  for (const bool null : {true, false}) {
    for (const bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(null ? "null" : "full") + (through_link ? " through a link" : ""));
      TempDir dir;
      program.make_input(dir.path());
      const fs::path device = through_link ? dir / "device" : dir / program.output;
      if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, null ? 3 : 7)) != 0) {
        GTEST_SKIP() << "cannot make device nodes here (needs root)";
      }
      if (through_link) fs::create_symlink("device", dir / program.output);
      const RunResult result = run(program, dir.path(), program.output);
      if (null) {
        EXPECT_EQ(result.status, 0) << result.output << result.errors;
      } else {
        expect_failure_text(program, result, "it is a device: only the null device and standard output are written");
      }
      EXPECT_TRUE(is_character_device(device));
      if (through_link) {
        EXPECT_TRUE(fs::is_symlink(dir / program.output));
      }
      EXPECT_EQ(dir.entries().size(), through_link ? 3u : 2u);
    }
  }
}

// Standard output is progress for wavsquash and chanmerge, the result for adp2wav:
// either way the file is written.
TEST_P(OutputTargets, AClosedStandardOutputStillYieldsTheFile) {
  const Program& program = GetParam();
  TempDir dir;
  program.make_input(dir.path());
  RunOptions options;
  options.output = RunOptions::Output::closed_pipe;
  const RunResult result = run(program, dir.path(), program.output, options);
  EXPECT_EQ(result.signal, 0);
  if (std::string(program.name) == "adp2wav") {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "adp2wav: cannot write standard output: Broken pipe\n");
  } else {
    EXPECT_EQ(result.status, 0);
  }
  EXPECT_EQ(read_file(dir / program.output), expected_output(program));
}

// Where printing is the product, a lost standard output is a failure.
TEST(StandardOutput, HelpIntoAClosedPipeFails) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.path();
  options.output = RunOptions::Output::closed_pipe;
  const RunResult result = run_program(ADP2WAV_PATH, {"--help"}, options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "adp2wav: cannot write standard output: Broken pipe\n");
}

// A replaced file is a new file under the old name: other hard links to it
// keep the old contents (as after rsync or git), so that an interrupted run
// can never leave them empty; owner, group and mode carry over.
TEST_P(OutputTargets, AReplacedFileIsANewFileWithTheOldOwnerAndMode) {
  const Program& program = GetParam();
  const Bytes expected = expected_output(program);
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "with a second link" : "alone");
    TempDir dir;
    program.make_input(dir.path());
    const fs::path output = dir / program.output;
    write_file(output, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(output.c_str(), 0604), 0);
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
    }
    if (linked) fs::create_hard_link(output, dir / "other");
    EXPECT_EQ(run(program, dir.path(), program.output).status, 0);
    EXPECT_EQ(read_file(output), expected);
    if (linked) {
      EXPECT_EQ(read_file(dir / "other"), Bytes({'o', 'l', 'd'}));
    }
    struct stat info {};
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(info.st_nlink, 1u);
    if (root) {
      EXPECT_EQ(info.st_uid, 65534u);
      EXPECT_EQ(info.st_gid, 65534u);
    }
    EXPECT_EQ(dir.entries().size(), linked ? 3u : 2u);
  }
}

// Where no new file can be made beside it, a file is not written in place
// (an interrupt or a full disk would leave it cut short): it is refused,
// and kept whole. Root may create anywhere, so this runs as nobody.
TEST_P(OutputTargets, AFileInAReadOnlyDirectoryIsRefusedAndKept) {
  if (!can_change_user()) GTEST_SKIP() << "needs root, to run the program as another user";
  const Program& program = GetParam();
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  program.make_input(locked);
  write_file(locked / program.output, {'o', 'l', 'd'});
  ASSERT_EQ(::chown((locked / program.output).c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  RunOptions options;
  options.user_and_group = {65534, 65534};
  const RunResult result = run(program, locked, program.output, options);
  expect_failure_text(program, result, "no new file can be made in its folder, and a file is only ever replaced whole");
  EXPECT_EQ(read_file(locked / program.output), Bytes({'o', 'l', 'd'}));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(locked)) ++entries;
  EXPECT_EQ(entries, 2u);
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputTargets, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return std::string(info.param.name); });

// Names up to the file system's 255 bytes: the temporary name is shortened
// to fit, by whole characters.
TEST(LongNames, AnyNameTheFileSystemTakesWorks) {
  std::string accents;
  for (int i = 0; i < 123; ++i) accents += "\xC3\xA9";  // é, two bytes
  for (const Program& program : programs()) {
    if (std::string(program.name) == "chanmerge") continue;  // its names are fixed
    const std::string extension = program.output.substr(program.output.size() - 4);
    for (const std::string& name :
         {std::string(246, 'a') + extension, accents + extension, std::string(251, 'b') + extension}) {
      SCOPED_TRACE(std::string(program.name) + " " + std::to_string(name.size()) + " bytes");
      TempDir dir;
      program.make_input(dir.path());
      const RunResult result = run(program, dir.path(), name);
      EXPECT_EQ(result.status, 0) << result.output << result.errors;
      EXPECT_EQ(read_file(dir / name), expected_output(program));
      EXPECT_EQ(dir.entries().size(), 2u);
    }
  }
}

// An interrupt at any moment of a long run leaves no temporary file, and the
// process ends as the signal ends it.
struct Moment {
  const char* name;
  int signal;
  std::string after_output;
  int delay_ms;
};

void check_interrupts(const char* program, const std::vector<std::string>& arguments,
                      const std::function<void(const fs::path&)>& make_input, const std::vector<Moment>& moments) {
  int interrupted = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    TempDir dir;
    make_input(dir.path());
    const std::vector<std::string> before = dir.entries();
    RunOptions options;
    options.directory = dir.path();
    options.interrupt = RunOptions::Interrupt{moment.signal, moment.after_output, moment.delay_ms};
    const RunResult result = run_program(program, arguments, options);
    EXPECT_FALSE(result.timed_out);
    if (result.signal != 0) {
      ++interrupted;
      EXPECT_EQ(result.signal, moment.signal);
      EXPECT_EQ(dir.entries(), before);
    } else {
      EXPECT_EQ(result.status, 0);  // it finished first
      EXPECT_EQ(dir.entries().size(), before.size() + 1);
    }
  }
  EXPECT_GT(interrupted, 0) << "no run was interrupted: the input is too small to test this";
}

TEST(Interrupts, EncodingLeavesNoTemporaryFile) {
  // 256 M samples of silence: a 64 MiB output, written in the last stage.
  const auto make_input = [](const fs::path& dir) {
    write_sparse_file(dir / "in.wav", 44 + (std::uint64_t{1} << 29), signals::wav_file(std::vector<std::int16_t>{0}));
  };
  check_interrupts(WAVSQUASH_PATH, {"in.wav", "out.adp"}, make_input,
                   {{"reading, SIGINT", SIGINT, "Copying input file to memory... ", 0},
                    {"writing, SIGINT", SIGINT, "Writing output file... ", 0},
                    {"writing, SIGTERM", SIGTERM, "Writing output file... ", 1},
                    {"writing, SIGHUP", SIGHUP, "Writing output file... ", 5},
                    {"writing, SIGQUIT", SIGQUIT, "Writing output file... ", 2}});
}

TEST(Interrupts, DecodingLeavesNoTemporaryFile) {
  // 64 MiB of codes: a 256 MiB WAV file, written while it is decoded.
  const auto make_input = [](const fs::path& dir) {
    write_sparse_file(dir / "in.adp", 16 + (std::uint64_t{1} << 26), adp_file({}));
  };
  check_interrupts(ADP2WAV_PATH, {"in.adp", "out.wav"}, make_input,
                   {{"at once, SIGINT", SIGINT, "", 0},
                    {"10 ms, SIGTERM", SIGTERM, "", 10},
                    {"40 ms, SIGINT", SIGINT, "", 40},
                    {"100 ms, SIGHUP", SIGHUP, "", 100},
                    {"20 ms, SIGQUIT", SIGQUIT, "", 20}});
}

}  // namespace
