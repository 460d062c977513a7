// What a batch's files in flight may hold at once: half the machine's
// memory, or ADPTOOL_MEMORY_MB. A worker whose file would take the batch
// past it waits until others finish; a file alone is never held back, so a
// batch always goes on. Without it, four two-hour files at once took 7 GB.
#pragma once

#include <cstdint>

namespace adptool {

class MemoryHold {
 public:
  MemoryHold() = default;
  MemoryHold(const MemoryHold&) = delete;
  MemoryHold& operator=(const MemoryHold&) = delete;
  ~MemoryHold();
  // Waits until `bytes` more fit the budget (at once when nothing is held),
  // and holds them until this hold ends.
  void take(std::uint64_t bytes);

 private:
  std::uint64_t bytes_ = 0;
};

// The budget, in bytes.
std::uint64_t memory_budget();

}  // namespace adptool
