// File access that differs between POSIX and Windows. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace platform {

// Opens a regular file for binary reading. Directories, FIFOs and devices
// are refused, so that nothing blocks or reads forever; nullptr on failure.
std::FILE* open_input(const char* path);

// The length of an open file, measured by seeking to its end.
std::optional<std::uint64_t> file_length(std::FILE* file);

bool seek_to(std::FILE* file, std::uint64_t offset);

// Reads `size` bytes from `offset` on into `buffer`, in pieces on up to
// `threads` threads at once. Returns the number of bytes read, which falls
// short only at the end of the file or on a read error.
std::uint64_t read_at(std::FILE* file, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size,
                      unsigned threads);

// Writes `size` bytes; false when a write fell short.
bool write_bytes(std::FILE* file, const void* data, std::uint64_t size);

}  // namespace platform
