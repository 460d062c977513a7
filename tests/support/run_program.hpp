// Runs a built program as a user would, in a directory of its own, and
// collects what it printed and how it ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The program starts with every signal at its default and none blocked, as
// from a user's shell, whatever the test runner was started with.
struct RunOptions {
  std::filesystem::path directory;
  // Standard input: the null device, a pipe that stays open and silent, or
  // a pipe that carries `input_bytes` and then ends (as after `cat FILE |`).
  enum class Input { dev_null, open_pipe, bytes } input = Input::dev_null;
  std::string input_bytes;
  // Standard output: a pipe read to its end, or one whose reader has gone
  // (as after `| head -n 1`), so that writing to it fails.
  enum class Output { read_pipe, closed_pipe } output = Output::read_pipe;
  // Only where can_limit_resources() (the umask, the interrupt, the
  // terminal and the other user: only on POSIX):
  std::optional<std::uint64_t> file_size_limit;      // bytes
  std::optional<std::uint64_t> address_space_limit;  // bytes
  std::optional<std::uint64_t> descriptor_limit;     // open files, as `ulimit -n`
  std::optional<std::uint64_t> process_limit;        // processes and threads of the user, as `ulimit -u`
  std::optional<unsigned> umask;
  // Sends `signal` once standard output holds `after_output` (at once when
  // it is empty) and then `delay_ms` more have passed. On Windows: Ctrl-Break,
  // whatever `signal` says.
  struct Interrupt {
    int signal = 0;
    std::string after_output;
    int delay_ms = 0;
  };
  std::optional<Interrupt> interrupt;
  // Standard error: a pipe, or a pseudo-terminal (the program's controlling
  // terminal, as in a user's console); `errors` then holds what it showed.
  bool error_on_terminal = false;
  unsigned terminal_columns = 80;  // that terminal's width
  // Lets the program run on one processor only.
  bool one_processor = false;
  // Runs the program as this user and group (the test runs as root).
  std::optional<std::pair<unsigned, unsigned>> user_and_group;
  int timeout_seconds = 120;
  // Windows only: the arguments as typed after the program's name in cmd,
  // split by the program's runtime, in place of the list given.
  std::optional<std::string> typed_arguments;
  // Set for the program (POSIX only), beside what the test runs with.
  std::vector<std::pair<std::string, std::string>> environment;
};

struct RunResult {
  int status = -1;  // exit status, or -1 if killed by a signal
  int signal = 0;
  bool timed_out = false;  // the program did not end by itself
  // Standard output with line breaks as "\n" whatever the platform writes
  // (on Windows the console's "\r\n"); raw_output as it came.
  std::string output;
  std::string raw_output;
  std::string errors;       // standard error, likewise
  long peak_kilobytes = 0;  // peak resident memory, where known
  bool interrupt_sent = false;
};

// What the platform lets a test arrange: resource limits and a umask for the
// program, and files with holes.
bool can_limit_resources();
// Whether the tests may run a program as another user: they run as root.
bool can_change_user();
bool can_make_sparse_files();

// Paths and their names in UTF-8, the programs' encoding on every platform.
std::filesystem::path utf8_path(const std::string& utf8);
std::string utf8_name(const std::filesystem::path& path);

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options);

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names of everything in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// A file of `size` bytes that takes no disk space: zeros beyond `prefix`.
void write_sparse_file(const std::filesystem::path& path, std::uint64_t size,
                       const std::vector<std::uint8_t>& prefix = {});

}  // namespace testing_support
