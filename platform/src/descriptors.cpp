#include "platform/descriptors.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#endif

namespace platform {

#ifdef _WIN32

std::uint64_t free_descriptors() { return 8192; }  // the C runtime's own ceiling

#else

std::uint64_t free_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  // Counting the open ones up to the limit costs a system call each; past a
  // few thousand the limit no longer constrains a batch.
  const std::uint64_t ceiling = limit.rlim_cur < 4096 ? limit.rlim_cur : 4096;
  std::uint64_t open = 0;
  for (std::uint64_t fd = 0; fd < ceiling; ++fd) open += ::fcntl(static_cast<int>(fd), F_GETFD) != -1;
  return limit.rlim_cur - open;
}

#endif

}  // namespace platform
