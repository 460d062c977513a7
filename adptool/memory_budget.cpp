/*
 * Makes workers wait on one process-wide count of held bytes, which take() raises and the
 * destructor lowers before waking the waiters.
 */
#include "memory_budget.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/memory.hpp"

namespace adptool {

namespace {

std::mutex mutex;
std::condition_variable freed;
std::uint64_t held = 0;

}  // namespace

std::uint64_t memory_budget() {
  static const std::uint64_t budget = [] {
    if (const char* given = std::getenv("ADPTOOL_MEMORY_MB"); given != nullptr && *given != '\0') {
      const unsigned long long megabytes = std::strtoull(given, nullptr, 10);
      // Zero or non-numeric text falls through to the machine's memory; 512 gives 536870912 bytes.
      if (megabytes > 0) return static_cast<std::uint64_t>(megabytes) << 20;
    }
    const std::uint64_t machine = platform::physical_memory();
    return machine > 0 ? machine / 2 : std::uint64_t{4} << 30;
  }();
  return budget;
}

void MemoryHold::take(std::uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex);
  freed.wait(lock, [&] { return held == 0 || held + bytes <= memory_budget(); });
  held += bytes;
  bytes_ += bytes;
}

MemoryHold::~MemoryHold() {
  if (bytes_ == 0) return;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    held -= bytes_;
  }
  // Waiters ask for different amounts, so all recheck: a single one woken might still not fit.
  freed.notify_all();
}

}  // namespace adptool
