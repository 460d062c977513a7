/*
 * Counts the processors the scheduler lets this process use, and falls back to the machine's
 * reported count, then to 1, so that callers never get 0.
 */
#include "platform/processors.hpp"

#include <bit>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace platform {

unsigned usable_processors() {
#ifdef _WIN32
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask) {
    // One bit per processor: a mask of 0b1011 gives 3.
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
  }
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails where the kernel's mask is larger than cpu_set_t; the fallback below then answers.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 1;
}

}  // namespace platform
