#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

struct FreeBytes {
  void operator()(std::uint8_t* bytes) const;
};

using Bytes = std::unique_ptr<std::uint8_t[], FreeBytes>;

// An uninitialised buffer of `size` bytes, or nullptr when it cannot be had.
// Large buffers ask for large pages where the system offers them: filling a
// buffer of hundreds of megabytes page by page costs more than the encoding.
Bytes allocate_bytes(std::uint64_t size);

// The machine's memory, in bytes; 0 where it is not known.
std::uint64_t physical_memory();

}  // namespace platform
