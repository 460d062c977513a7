#include "platform/standard_output.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace platform {

int finish_standard_output(const char* program, int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                 std::generic_category().message(error).c_str());
    return 1;
  }
  return status;
}

}  // namespace platform
