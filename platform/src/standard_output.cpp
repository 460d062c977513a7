/*
 * Writes and flushes standard output and remembers the first failure. Writing and flushing record
 * it in first_error, which is not cleared here, so a later flush that succeeds still returns it.
 * The finishing functions flush, then turn that code into a message and status 1, though
 * finish_report treats a closed pipe apart.
 */
#include "platform/standard_output.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace platform {

namespace {

std::atomic<int> first_error{0};

void record_failure() {
  int expected = 0;
  first_error.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
}

// Stderr is flushed first because _Exit need not do it. SIGPIPE gets its default action back,
// since raise would return if it were ignored.
[[noreturn]] void end_as_a_closed_pipe_ends_it() {
  std::fflush(stderr);
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
#endif
  std::_Exit(1);
}

}  // namespace

int flush_standard_output() {
  // Without this, an error flag left on stdout by an earlier write could be recorded with an
  // unrelated errno.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) record_failure();
  return first_error;
}

int finish_standard_output(const char* program, int status) {
  if (const int error = flush_standard_output(); error != 0) {
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                 std::generic_category().message(error).c_str());
    return 1;
  }
  return status;
}

void notice_a_closed_standard_output(bool product) {
  if (flush_standard_output() == EPIPE && product) end_as_a_closed_pipe_ends_it();
}

// On EPIPE a product ends the process; otherwise status comes back unchanged and no message is
// printed.
int finish_report(const char* program, int status, bool product) {
  if (flush_standard_output() == EPIPE) {
    notice_a_closed_standard_output(product);
    return status;
  }
  return finish_standard_output(program, status);
}

int descriptor_named(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
#ifndef _WIN32
  for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    // Six digits at most, so the number fits an int; /dev/fd/12 gives 12.
    if (!path.starts_with(folder) || path.size() == folder.size() || path.size() > folder.size() + 6) continue;
    const std::string_view number = std::string_view(path).substr(folder.size());
    if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return static_cast<int>(std::strtol(std::string(number).c_str(), nullptr, 10));
    }
  }
#endif
  return -1;
}

bool write_standard_output(std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
  // Text mode would turn each \n byte into \r\n.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0) return true;
  record_failure();
  return false;
}

}  // namespace platform
