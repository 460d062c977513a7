/*
 * Writes raw bytes to standard output and, at the end of a program, turns output that was lost
 * into a message and status 1.
 */
#include "platform/standard_output.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace platform {

int finish_standard_output(const char* program, int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // An earlier failed write leaves only the stream's error flag, with errno still 0 here: EIO
    // stands in.
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                 std::generic_category().message(error).c_str());
    return 1;
  }
  return status;
}

bool write_standard_output(std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
  // Text mode would write a 0x0A byte as 0x0D 0x0A.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

}  // namespace platform
