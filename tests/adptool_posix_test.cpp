// adptool meeting what only POSIX systems have: FIFOs, devices, symbolic
// links, signals, resource limits, other users, pseudo-terminals, names
// that are not UTF-8.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "adp/adp.hpp"
#include "adptool_support.hpp"
#include "signals.hpp"

namespace {

using namespace adptool_testing;

// A walk counts what it skips, and --verbose says what and why; downmix's
// walk leaves out the outputs of an earlier downmix.
TEST(Batch, AWalkSaysWhatItSkipsAndWhy) {
  TempDir dir;
  fs::create_directory(dir / "in");
  write_file(dir / "in/a.adp", adp_file(signals::random_bytes(3000, 4)));
  write_file(dir / "in/a.mono.adp", adp_file(signals::random_bytes(1500, 5)));
  write_file(dir / "in/notes.txt", {'h', 'i'});
  fs::create_symlink("nowhere.adp", dir / "in/gone.adp");
  fs::create_symlink("loop.adp", dir / "in/loop.adp");
  fs::create_directory_symlink("..", dir / "in/up");
  ASSERT_EQ(mkfifo((dir / "in/pipe.adp").c_str(), 0600), 0);
  // Random codes have no layout to guess: it is given.
  const RunResult result = adptool(dir, {"downmix", "--fast", "--force-layout", "-v", "in", "-o", "out"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.output.find("1 mixed down, 0 failed, 6 skipped"), std::string::npos) << result.output;
  for (const char* line :
       {"adptool: skipped in/a.mono.adp: the output of an earlier downmix",
        "adptool: skipped in/notes.txt: not an ADP file", "adptool: skipped in/gone.adp: a dangling link",
        "adptool: skipped in/loop.adp: a link loop", "adptool: skipped in/up: a link to a folder",
        "adptool: skipped in/pipe.adp: not a regular file"}) {
    EXPECT_NE(result.errors.find(line), std::string::npos) << line << "\n" << result.errors;
  }
  EXPECT_EQ(adptool(dir, {"downmix", "--fast", "--force-layout", "in", "-o", "quiet"}).errors, "")
      << "without -v, only counted";
  // An output folder that cannot be made: which, and why.
  const RunResult blocked = adptool(dir, {"downmix", "--fast", "--force-layout", "in", "-o", "in/notes.txt/out"});
  EXPECT_NE(blocked.errors.find("adptool: in/a.adp: cannot make the folder in/notes.txt/out (Not a directory)"),
            std::string::npos)
      << blocked.errors;
}

// One text for each kind of failure, whatever the subcommand, the system's
// or library's reason in parentheses.
TEST(Batch, EachKindOfFailureHasOneText) {
  TempDir dir;
  write_file(dir / "bad.wav", Bytes(10, 1));
  write_sound(dir / "a.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.2);
  write_file(dir / "a.adp", adp_file(signals::random_bytes(200, 2)));
  const RunResult unreadable = adptool(dir, {"encode", "bad.wav", "-o", "x.adp"});
  EXPECT_NE(unreadable.errors.find("adptool: bad.wav: cannot read it (Format not recognised.)"), std::string::npos)
      << unreadable.errors;
  // A write that fails, and a device refused: the same texts for both.
  RunOptions small_files;
  small_files.file_size_limit = 100;
  for (const auto& [arguments, shown] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"encode", "a.wav", "-o", "x.adp"}, "a.wav"}, {{"decode", "--mono", "a.adp", "-o", "x.wav"}, "a.adp"}}) {
    const std::string output = arguments.back();
    const RunResult too_large = adptool(dir, arguments, small_files);
    EXPECT_NE(too_large.errors.find("adptool: " + shown + ": cannot write " + output + " (File too large)"),
              std::string::npos)
        << too_large.errors;
    std::vector<std::string> to_a_device = arguments;
    to_a_device.back() = "/dev/full";
    const RunResult device = adptool(dir, to_a_device);
    EXPECT_NE(device.errors.find("adptool: " + shown +
                                 ": cannot write /dev/full (it is a device: only the null device and standard "
                                 "output are written)"),
              std::string::npos)
        << device.errors;
  }
}

// On a terminal the progress line is drawn once the work takes more than a
// moment; in a pipe, never.
TEST(Encode, ProgressIsShownOnATerminalOnly) {
  TempDir dir;
  // A quarter of an hour at 48 kHz, on one processor: over a second here,
  // well past the half second before the line is first drawn.
  write_silence(dir / "long.wav", 48000, 2, 900);
  RunOptions options;
  options.one_processor = true;
  const RunResult piped = adptool(dir, {"encode", "long.wav", "-o", "piped.adp"}, options);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.errors, "");
  options.error_on_terminal = true;
  options.terminal_columns = 24;
  const RunResult shown = adptool(dir, {"encode", "long.wav", "-o", "shown.adp"}, options);
  EXPECT_EQ(shown.status, 0);
  // The audio counts as it is read, long before the file is done.
  EXPECT_NE(shown.errors.find("\r0/1 files, "), std::string::npos) << shown.errors;
  EXPECT_EQ(shown.errors.find("\r0/1 files, 0:00:00"), std::string::npos) << shown.errors;
  EXPECT_TRUE(shown.errors.ends_with("\r\033[K")) << "the line is cleared at the end";
  // Cut to the terminal's width, so that it never wraps.
  std::istringstream redraws(shown.errors);
  for (std::string line; std::getline(redraws, line, '\r');) EXPECT_LT(line.size(), 24u + 3) << line;
  options.error_on_terminal = true;
  const RunResult quiet = adptool(dir, {"encode", "-q", "long.wav", "-o", "quiet.adp"}, options);
  EXPECT_EQ(quiet.errors, "");
}

// Ctrl-C in the middle of a batch: the process ends by it, and no temporary
// file is left anywhere.
TEST(Encode, AnInterruptedBatchLeavesNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir / "in");
  for (int i = 0; i < 12; ++i) {
    write_silence(dir / "in" / ("take" + std::to_string(i) + ".wav"), 48000, 2, 60);
  }
  RunOptions options;
  options.one_processor = true;
  options.interrupt = RunOptions::Interrupt{SIGINT, "take2", 0};
  const RunResult result = adptool(dir, {"encode", "in", "-o", "out"}, options);
  EXPECT_EQ(result.signal, SIGINT);
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (is_temporary_name(entry.path().filename().string())) left.push_back(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_LT(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 12);
}

// `count` short speech-like WAV files in `folder`, takeN.wav from N = `first`.
void write_takes(const fs::path& folder, int count, std::size_t samples, int first = 0) {
  fs::create_directories(folder);
  for (int i = first; i < first + count; ++i) {
    write_file(folder / ("take" + std::to_string(i) + ".wav"),
               signals::wav_file(signals::generate(signals::Kind::speech, samples, static_cast<std::uint32_t>(i))));
  }
}

// adptool started in `dir` and left running, its standard streams on the
// null device, as a test that acts on it meanwhile needs; on one processor
// where asked.
pid_t start_adptool(const TempDir& dir, std::vector<std::string> arguments, bool one_processor = false) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (::chdir(dir.path().c_str()) != 0) _exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
  if (one_processor) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  std::vector<char*> argv{const_cast<char*>("adptool")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(ADPTOOL_PATH, argv.data());
  _exit(127);
}

// A copy of adptool that another user can run, whatever folder the build
// is in (a checkout in a 0700 home folder, say): in `dir`, which it opens.
std::string runnable_by_anyone(const TempDir& dir) {
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path copy = dir / "adptool";
  fs::copy_file(ADPTOOL_PATH, copy);
  return copy.string();
}

// A FIFO or a device named as an input is refused at once, not waited on;
// in a folder it is skipped and counted.
TEST(Batch, AFifoOrADeviceAsAnInputIsRefusedAtOnce) {
  TempDir dir;
  fs::create_directory(dir / "in");
  ASSERT_EQ(mkfifo((dir / "in/pipe.wav").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.adp").c_str(), 0600), 0);
  write_file(dir / "in/good.wav", signals::wav_file(signals::generate(signals::Kind::speech, 2000, 1)));
  RunOptions options;
  options.timeout_seconds = 20;  // a hang fails the test
  options.directory = dir.path();
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"encode", "in/pipe.wav", "-o", "x.adp"},
                                                    {"encode", "/dev/zero", "-o", "x.adp"},
                                                    {"decode", "pipe.adp", "-o", "x.wav"},
                                                    {"info", "pipe.adp"},
                                                    {"downmix", "pipe.adp", "-o", "x.adp"}}) {
    SCOPED_TRACE(arguments[1]);
    const RunResult result = run_program(ADPTOOL_PATH, arguments, options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("not a regular file"), std::string::npos) << result.errors;
  }
  const RunResult walked = run_program(ADPTOOL_PATH, {"encode", "in", "-o", "out"}, options);
  ASSERT_FALSE(walked.timed_out);
  EXPECT_EQ(walked.status, 0) << walked.errors;
  EXPECT_NE(walked.output.find("1 encoded, 0 failed, 1 skipped"), std::string::npos) << walked.output;
}

// A low open-file limit slows a batch and fails nothing, and a deep tree
// is walked with one folder open at a time.
TEST(Batch, ALowOpenFileLimitFailsNothing) {
  TempDir dir;
  fs::create_directory(dir / "in");
  const Bytes wav = signals::wav_file(signals::generate(signals::Kind::speech, 2000, 2));
  for (int i = 0; i < 300; ++i) write_file(dir / "in" / (std::to_string(i) + ".wav"), wav);
  fs::path deep = dir / "deep";
  for (int level = 0; level < 100; ++level) deep /= std::to_string(level);
  fs::create_directories(deep);
  write_file(deep / "x.wav", wav);
  RunOptions options = in_directory(dir);
  options.descriptor_limit = 16;
  const RunResult many = adptool(dir, {"encode", "--fast", "in", "-o", "out"}, options);
  EXPECT_EQ(many.status, 0) << many.errors.substr(0, 500);
  EXPECT_NE(many.output.find("300 encoded, 0 failed"), std::string::npos) << many.output;
  options.descriptor_limit = 64;
  const RunResult tree = adptool(dir, {"encode", "--fast", "deep", "-o", "deep-out"}, options);
  EXPECT_EQ(tree.status, 0) << tree.errors.substr(0, 500);
  EXPECT_NE(tree.output.find("1 encoded, 0 failed"), std::string::npos) << tree.output;
}

// A folder that cannot be read is a failure of its own, named, and the walk
// goes on. Root reads any folder, so this runs as nobody.
TEST(Batch, AnUnreadableFolderIsAFailureOfItsOwn) {
  if (!can_change_user()) GTEST_SKIP() << "needs root, to run the program as another user";
  TempDir dir;
  const std::string program = runnable_by_anyone(dir);
  for (const char* folder : {"in", "in/locked", "out"}) {
    fs::create_directory(dir / folder);
    fs::permissions(dir / folder, fs::perms::all);
  }
  write_file(dir / "in/good.wav", signals::wav_file(signals::generate(signals::Kind::speech, 2000, 3)));
  write_file(dir / "in/locked/hidden.wav", signals::wav_file(signals::generate(signals::Kind::speech, 2000, 4)));
  fs::permissions(dir / "in/locked", fs::perms::none);
  RunOptions options = in_directory(dir);
  options.user_and_group = {65534, 65534};
  const RunResult result = run_program(program, {"encode", "--fast", "in", "-o", "out"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("adptool: in/locked: Permission denied"), std::string::npos) << result.errors;
  EXPECT_NE(result.output.find("1 encoded, 1 failed"), std::string::npos) << result.output;
  fs::permissions(dir / "in/locked", fs::perms::owner_all);
}

// Where no second thread can be had, a stereo file's channels are encoded
// one after the other, as every other batch falls back to fewer threads.
TEST(Batch, NoThreadToBeHadSlowsAndFailsNothing) {
  if (!can_change_user()) GTEST_SKIP() << "needs root: a process limit does not bind root";
#ifdef ADPTOOLS_SANITIZED
  GTEST_SKIP() << "the leak checker needs a thread of its own at the end";
#endif
  TempDir dir;
  const std::string program = runnable_by_anyone(dir);
  fs::create_directory(dir / "out");
  fs::permissions(dir / "out", fs::perms::all);
  write_sound(dir / "two.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2}, 0.5);
  write_sound(dir / "one.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.5);
  RunOptions options = in_directory(dir);
  options.user_and_group = {65534, 65534};
  options.process_limit = 1;  // this process, and not one thread more
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"encode", "--stereo", "two.wav", "-o", "out/two.adp"},
        {"encode", "two.wav", "one.wav", "-o", "out/mono"}}) {
    const RunResult result = run_program(program, arguments, options);
    EXPECT_EQ(result.status, 0) << result.errors;
  }
  EXPECT_EQ(read_file(dir / "out/two.adp").size(), 16u + 11024);
  EXPECT_EQ(read_file(dir / "out/mono/one.adp").size(), 16u + 5512);
}

// What lasts after a crash of the machine: each file's contents reach the
// disk before it takes its name, and the folder's new entries after the
// last of them (once for the batch). Seen through strace, where it is.
TEST(Batch, OutputsReachTheDiskBeforeTheirNamesAndTheFolderAfter) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
#ifdef ADPTOOLS_SANITIZED
  GTEST_SKIP() << "the leak checker does not work under ptrace";
#endif
  TempDir dir;
  for (const char* name : {"a.wav", "b.wav"}) {
    write_file(dir / name, signals::wav_file(signals::generate(signals::Kind::speech, 4000, 7)));
  }
  const std::string trace = (dir / "trace.txt").string();
  const RunResult traced = run_program("/usr/bin/env",
                                       {"strace", "-f", "-y", "-e", "trace=fsync,rename,renameat2", "-o", trace,
                                        ADPTOOL_PATH, "encode", "--fast", "-q", "a.wav", "b.wav", "-o", "out"},
                                       in_directory(dir));
  ASSERT_EQ(traced.status, 0) << traced.errors;
  std::vector<std::string> calls;  // "fsync <path>" or "rename <to>", in order
  const Bytes traced_calls = read_file(trace);
  std::istringstream lines(std::string(traced_calls.begin(), traced_calls.end()));
  for (std::string line; std::getline(lines, line);) {
    if (const auto at = line.find("fsync("); at != std::string::npos) {
      const auto open = line.find('<', at), close = line.find('>', at);
      calls.push_back("fsync " + fs::path(line.substr(open + 1, close - open - 1)).filename().string());
    } else if (line.find(" rename") != std::string::npos) {  // rename or renameat2: the last name is the new one
      const auto end = line.rfind('"'), start = line.rfind('"', end - 1) + 1;
      calls.push_back("rename " + fs::path(line.substr(start, end - start)).filename().string());
    }
  }
  const auto position = [&](const std::string& call) {
    return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(call); });
  };
  for (const char* name : {"a.adp", "b.adp"}) {
    SCOPED_TRACE(name);
    const auto synced = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
      return c.starts_with(std::string("fsync ") + name) && is_temporary_name(c);
    });
    const auto renamed = position(std::string("rename ") + name);
    ASSERT_NE(synced, calls.end());
    ASSERT_NE(renamed, calls.end());
    EXPECT_LT(synced, renamed);
  }
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "fsync out") << "the folder, after the last rename";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "fsync out"), 1);
}

// info, decode and downmix read an ADP file a piece at a time: a file far
// larger than the memory they may use is taken apart all the same (decode
// and info hold a few MB whatever the size; downmix the mix it encodes).
TEST(Batch, LargeAdpFilesAreTakenApartInBoundedMemory) {
#ifndef ADPTOOLS_SANITIZED  // the sanitizers need more address space than these limits allow
  if (!can_limit_resources()) GTEST_SKIP() << "no address-space limit here";
  TempDir dir;
  const auto sparse_adp = [&](const char* name, std::uint32_t bytes) {
    write_sparse_file(dir / name, 16u + bytes, adp_file({}, bytes));
  };
  sparse_adp("large.adp", 128u << 20);
  sparse_adp("mix.adp", 64u << 20);
  RunOptions options = in_directory(dir);
  options.one_processor = true;
  options.address_space_limit = 160ull << 20;
  const RunResult info = adptool(dir, {"info", "large.adp"}, options);
  EXPECT_EQ(info.status, 0) << info.errors;
  EXPECT_NE(info.output.find("length field 134217728, 134217728 data bytes (they agree)"), std::string::npos)
      << info.output;
  const RunResult decoded = adptool(dir, {"decode", "-q", "large.adp", "-o", "/dev/null"}, options);
  EXPECT_EQ(decoded.status, 0) << decoded.errors;
  options.address_space_limit = 448ull << 20;  // the mix of 64 MiB of stereo is 128 MiB
  const RunResult mixed =
      adptool(dir, {"downmix", "--fast", "--force-layout", "-q", "mix.adp", "-o", "mono.adp"}, options);
  EXPECT_EQ(mixed.status, 0) << mixed.errors;
  EXPECT_EQ(fs::file_size(dir / "mono.adp"), 16u + (32u << 20));
#endif
}

// Whether `text` is UTF-8 with no control character but line breaks.
bool printable(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
      ++at;
      continue;
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

// A name with an escape sequence, a line break or bytes that are not UTF-8
// is quoted as the shell quotes it: it cannot act on the terminal, split a
// line or break the JSON.
TEST(Batch, HostileNamesAreQuotedWhereverTheyArePrinted) {
  TempDir dir;
  const std::string title = "x\033]0;TITLE\007\033[2Jy.wav", split = "two\nlines.wav", latin = "caf\xe9.wav";
  const Bytes wav = signals::wav_file(signals::generate(signals::Kind::speech, 2000, 6));
  for (const std::string& name : {title, split, latin}) write_file(dir / name, wav);
  write_file(dir / "broken\n.wav", Bytes(100, 7));
  const RunResult encoded = adptool(dir, {"encode", "--fast", title, split, latin, "broken\n.wav", "-o", "out"});
  EXPECT_EQ(encoded.status, 1);
  for (const std::string* text : {&encoded.output, &encoded.errors}) {
    EXPECT_TRUE(printable(*text)) << *text;
  }
  EXPECT_NE(encoded.output.find("'x'$'\\033'']0;TITLE'$'\\007'$'\\033''[2Jy.wav' -> "), std::string::npos)
      << encoded.output;
  EXPECT_NE(encoded.output.find("'two'$'\\012''lines.wav' -> "), std::string::npos) << encoded.output;
  EXPECT_NE(encoded.output.find("'caf'$'\\351''.wav' -> "), std::string::npos) << encoded.output;
  EXPECT_EQ(std::count(encoded.output.begin(), encoded.output.end(), '\n'), 4) << "three files and the summary";
  EXPECT_NE(encoded.errors.find("adptool: 'broken'$'\\012''.wav': "), std::string::npos) << encoded.errors;

  const RunResult info = adptool(dir, {"info", "--json", "out"});
  EXPECT_EQ(info.status, 0) << info.errors;
  EXPECT_TRUE(printable(info.output)) << info.output;
  EXPECT_NE(info.output.find("{\"input\":\"out/caf\\ufffd.adp\",\"input_bytes\":\"6f75742f636166e92e616470\","),
            std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("{\"input\":\"out/two\\u000alines.adp\","), std::string::npos) << info.output;

  // Quotes and backslashes, which a POSIX name may hold, in the JSON too.
  write_file(dir / "say \"hi\" \\ back.wav", wav);
  const RunResult quoted = adptool(dir, {"encode", "--fast", "--json", "say \"hi\" \\ back.wav"});
  EXPECT_EQ(quoted.status, 0) << quoted.errors;
  EXPECT_TRUE(quoted.output.starts_with(
      "{\"input\":\"say \\\"hi\\\" \\\\ back.wav\",\"output\":\"say \\\"hi\\\" \\\\ back.adp\","))
      << quoted.output;
}

// Ctrl-C, SIGTERM, SIGHUP or SIGQUIT at any moment of a parallel batch: no
// temporary file is left, also of one that another worker was creating
// just then. Hundreds of runs, the signal a little later each time.
TEST(Encode, ASignalAtAnyMomentOfABatchLeavesNoTemporaryFile) {
  TempDir dir;
  write_takes(dir / "in", 40, 1000);
  // The signals are spread over the time a whole run takes here (the
  // fastest of a few), so that they land all through it however fast the
  // machine.
  long long whole_ms = 1000;
  for (int run = 0; run < 5; ++run) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(adptool(dir, {"encode", "--fast", "--force", "-q", "in", "-o", "out"}).status, 0);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    whole_ms = std::min<long long>(whole_ms, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  whole_ms = std::max<long long>(whole_ms, 1);
  const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  int interrupted = 0;
  for (int run = 0; run < 300; ++run) {
    RunOptions options;
    // Over the first two thirds: a run now and then quicker than the fastest
    // measured still ends after its signal.
    options.interrupt = RunOptions::Interrupt{ending[run % 4], "", static_cast<int>(run % 23 * whole_ms * 2 / 3 / 23)};
    const RunResult result = adptool(dir, {"encode", "--fast", "--force", "-q", "in", "-o", "out"}, options);
    ASSERT_TRUE(result.signal == ending[run % 4] || result.status == 0) << result.status << " " << result.errors;
    interrupted += result.signal != 0;
    // A run that beat its signal: the machine has grown quicker than when
    // measured, and the signals come sooner from now on.
    if (result.signal == 0) whole_ms = std::max<long long>(whole_ms * 7 / 8, 1);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      ASSERT_FALSE(is_temporary_name(entry.path().filename().string())) << "run " << run << " left " << entry.path();
    }
  }
  EXPECT_GT(interrupted, 150) << "the signals came too late to test anything";
}

// Standard output whose reader has gone, as after `| head`: where it held
// only the report beside the files written, the run goes on and ends as the
// files went; where it held the product (info's lines, -o -, the help), the
// run ends as the closed pipe's signal ends any program. Either way quietly.
TEST(StandardOutput, AClosedPipeEndsTheRunQuietly) {
  TempDir dir;
  write_takes(dir / "in", 40, 500);
  RunOptions closed;
  closed.output = RunOptions::Output::closed_pipe;
  const RunResult batch = adptool(dir, {"encode", "--fast", "in", "-o", "out"}, closed);
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(batch.errors, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 40);
  for (const std::vector<std::string>& product :
       {std::vector<std::string>{"info", "out"}, {"encode", "--fast", "in/take1.wav", "-o", "-"}, {"--help"}}) {
    SCOPED_TRACE(product[0]);
    const RunResult ended = adptool(dir, product, closed);
    EXPECT_EQ(ended.signal, SIGPIPE);
    EXPECT_EQ(ended.errors, "");
  }
}

// /dev/stdout is standard output: under `>>` the ADP file is appended, and
// the report goes beside it. A full disk there has its own words.
TEST(StandardOutput, DevStdoutIsTheShellsStandardOutput) {
  TempDir dir;
  write_file(dir / "in.wav", signals::wav_file(signals::generate(signals::Kind::speech, 500, 1)));
  ASSERT_EQ(adptool(dir, {"encode", "--fast", "in.wav", "-o", "in.adp"}).status, 0);
  write_file(dir / "kept.bin", {'k', 'e', 'p', 't'});
  RunOptions options;
  options.directory = dir.path();
  const std::string command = std::string("'") + ADPTOOL_PATH + "' encode --fast in.wav -o /dev/stdout";
  const RunResult appended = run_program("/bin/sh", {"-c", command + " >> kept.bin"}, options);
  EXPECT_EQ(appended.status, 0) << appended.errors;
  EXPECT_NE(appended.errors.find("in.wav -> standard output: "), std::string::npos) << appended.errors;
  Bytes expected = {'k', 'e', 'p', 't'};
  const Bytes adp = read_file(dir / "in.adp");
  expected.insert(expected.end(), adp.begin(), adp.end());
  EXPECT_EQ(read_file(dir / "kept.bin"), expected);
  const RunResult full = run_program("/bin/sh", {"-c", command + " > /dev/full"}, options);
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.errors.find("adptool: in.wav: cannot write standard output (No space left on device)"),
            std::string::npos)
      << full.errors;
}

// What a run killed outright (SIGKILL) leaves, a later run into the same
// folder removes. Names that only look like a temporary file, and one that
// another run is still writing (its lock held, as by a run in a container,
// whose process this one cannot see), are never touched.
TEST(Encode, TemporariesOfAKilledRunAreRemovedByTheNextOne) {
  TempDir dir;
  fs::create_directory(dir / "out");
  write_file(dir / "in.wav", signals::wav_file(signals::generate(signals::Kind::speech, 2000, 1)));
  // Its decoded WAV (256 MiB) takes a while to write: killed meanwhile.
  write_sparse_file(dir / "big.adp", 16 + (std::uint64_t{1} << 26), adp_file({}));
  fs::path left;
  for (int attempt = 0; attempt < 5 && left.empty(); ++attempt) {
    const pid_t child = start_adptool(dir, {"decode", "-q", "--mono", "big.adp", "-o", "out/big.wav"});
    ASSERT_GE(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    fs::path writing;
    while (writing.empty() && ::waitpid(child, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(dir / "out", ignored)) {
        if (is_temporary_name(entry.path().filename().string()) && fs::file_size(entry.path(), ignored) > (1u << 20)) {
          writing = entry.path();
        }
      }
    }
    // Another run into the folder meanwhile leaves the live one's file be.
    if (!writing.empty()) {
      ASSERT_EQ(adptool(dir, {"encode", "-q", "--fast", "in.wav", "-o", "out/first.adp"}).status, 0);
      fs::remove(dir / "out/first.adp");
    }
    if (!writing.empty() && fs::exists(writing)) {
      ::kill(child, SIGKILL);
      left = writing;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (left.empty()) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the decode failed";
      fs::remove(dir / "out/big.wav");
    }
  }
  ASSERT_FALSE(left.empty()) << "the decode never showed its temporary file";
  ASSERT_TRUE(fs::exists(left));
  const std::string suffix = left.filename().string().substr(std::string("big.wav").size());
  // A copy held by a live writer, and names of the user's that look alike.
  const fs::path live = dir / "out" / ("live.wav" + suffix);
  fs::copy_file(left, live);
  const int held = ::open(live.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
  const std::vector<std::string> users = {"notes.tmp-2024-05", "backup.tmp-2025-12", "take1.wav.tmp-4242-1",
                                          "mine.wav" + suffix};
  for (const std::string& name : users) write_file(dir / "out" / name, Bytes(64, 'u'));
  ASSERT_EQ(adptool(dir, {"encode", "-q", "--fast", "in.wav", "-o", "out/in.adp"}).status, 0);
  ::close(held);
  std::vector<std::string> kept = users;
  kept.push_back("in.adp");
  kept.push_back(live.filename().string());
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir / "out")) found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, kept);
}

// A folder of the output tree swapped for a link while the batch writes
// into it: the rest of its outputs fail, and nothing lands where the link
// points.
TEST(Batch, AnOutputFolderSwappedForALinkIsNotFollowed) {
  TempDir dir;
  fs::create_directories(dir / "elsewhere");
  write_takes(dir / "in/a", 60, 4000, 100);
  write_takes(dir / "in/b", 60, 4000, 100);
  bool swapped = false;
  for (int attempt = 0; attempt < 5 && !swapped; ++attempt) {
    fs::remove_all(dir / "out");
    const pid_t child = start_adptool(dir, {"encode", "-q", "--fast", "in", "-o", "out"}, true);
    ASSERT_GE(child, 0);
    // Once b's first output is there, b becomes a link to elsewhere.
    while (::waitpid(child, nullptr, WNOHANG) == 0) {
      std::error_code ignored;
      if (fs::exists(dir / "out/b/take100.adp", ignored)) {
        // At once: the batch would make a new b in a moment between two steps.
        fs::create_directory_symlink("../elsewhere", dir / "out/b-link");
        ASSERT_EQ(
            ::renameat2(AT_FDCWD, (dir / "out/b-link").c_str(), AT_FDCWD, (dir / "out/b").c_str(), RENAME_EXCHANGE), 0);
        swapped = true;
        break;
      }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (swapped) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the rest of b fails";
    }
  }
  ASSERT_TRUE(swapped) << "the batch never gave the moment to swap";
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out/a"), fs::directory_iterator()), 60);
}

// A small file that declares a day of sound is given the memory for what
// its bytes hold, and is found damaged: never "not enough memory".
TEST(Batch, ADeclaredLengthGetsOnlyTheMemoryItsBytesCanHold) {
#ifndef ADPTOOLS_SANITIZED  // the sanitizers need more address space than this limit allows
  if (!can_limit_resources()) GTEST_SKIP() << "no address-space limit here";
  TempDir dir;
  write_sound(dir / "claims.flac", {"", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2}, 2);
  Bytes flac = read_file(dir / "claims.flac");
  // STREAMINFO's total samples: the low 36 bits of file bytes 21 to 25.
  constexpr std::uint64_t claimed = 97000ull * 44100;
  flac[21] = static_cast<std::uint8_t>((flac[21] & 0xF0) | (claimed >> 32));
  for (int i = 0; i < 4; ++i) flac[22 + i] = static_cast<std::uint8_t>(claimed >> (24 - 8 * i));
  write_file(dir / "claims.flac", flac);
  RunOptions options;
  options.address_space_limit = std::uint64_t{1} << 30;
  const RunResult result = adptool(dir, {"encode", "--fast", "claims.flac", "-o", "claims.adp"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("adptool: claims.flac: damaged: 2.00 of 97000.00 s could be read"), std::string::npos)
      << result.errors;
#endif
}

// Under a memory budget that one file fills, a batch takes one file at a
// time: it peaks as one file does, not as four at once, and writes them all.
TEST(Batch, AMemoryBudgetHoldsBackFilesThatWouldPassIt) {
#ifdef ADPTOOLS_SANITIZED
  GTEST_SKIP() << "the address sanitizer holds freed memory back: its peaks are not the program's";
#endif
  TempDir dir;
  fs::create_directory(dir / "in");
  for (int i = 0; i < 4; ++i) write_silence(dir / "in" / ("long" + std::to_string(i) + ".wav"), 22050, 2, 300);
  const RunResult alone = adptool(dir, {"encode", "--fast", "--stereo", "-q", "in/long0.wav", "-o", "alone.adp"});
  ASSERT_EQ(alone.status, 0) << alone.errors;
  RunOptions budget;
  budget.environment = {{"ADPTOOL_MEMORY_MB", "60"}};  // each file's signal is 26 MB
  const RunResult batch = adptool(dir, {"encode", "--fast", "--stereo", "-q", "in", "-o", "out"}, budget);
  ASSERT_EQ(batch.status, 0) << batch.errors;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 4);
  ASSERT_GT(alone.peak_kilobytes, 0) << "no peak measured here";
  EXPECT_LT(batch.peak_kilobytes, alone.peak_kilobytes * 3 / 2) << alone.peak_kilobytes;
}

// Out of memory while either channel is encoded fails that file, whatever
// the limit, and never ends the process.
TEST(Stereo, RunningOutOfMemoryFailsTheFileAndNeverAborts) {
#ifndef ADPTOOLS_SANITIZED  // the sanitizers need more address space than these limits allow
  if (!can_limit_resources()) GTEST_SKIP() << "no address-space limit here";
  TempDir dir;
  write_silence(dir / "long.wav", 22050, 2, 500);
  RunOptions options;
  options.one_processor = true;
  bool failed = false;
  // Up from too little to read the file, to enough for all of it: over a
  // dozen limits, each failing at its own allocation.
  for (std::uint64_t megabytes = 60; megabytes <= 400; megabytes += 4) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    options.address_space_limit = megabytes << 20;
    const RunResult result =
        adptool(dir, {"encode", "--fast", "--stereo", "-q", "long.wav", "-o", "long.adp"}, options);
    ASSERT_EQ(result.signal, 0) << result.errors;
    if (result.status == 0) break;
    failed = true;
    EXPECT_NE(result.errors.find("adptool: long.wav: "), std::string::npos) << result.errors;
  }
  EXPECT_TRUE(failed) << "no limit was low enough";
#endif
}

}  // namespace
