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

// Asks for large pages under the whole 2 MiB pages of [data, data + size)
// where the system offers them, before anything is written there: for a
// buffer that a container grows into (allocate_bytes does it for its own).
void prefer_large_pages(void* data, std::size_t size);

// Blocks of a few megabytes and more go back to the system once freed, not
// into the freeing thread's own heap: otherwise each worker of a batch
// keeps the largest blocks its files ever needed (glibc raises its bar for
// such blocks to what was last freed, up to 32 MB), and four workers under
// a memory budget of one file held twice that. Called first in main.
void return_large_blocks_to_the_system();

// The machine's memory, in bytes; 0 where it is not known.
std::uint64_t physical_memory();

}  // namespace platform
