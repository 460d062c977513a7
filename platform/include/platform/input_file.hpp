// Reading a whole input file. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <compare>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/status.hpp"

namespace platform {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(); }

  // Regular files only: a directory, a FIFO or a device is refused, so that
  // nothing blocks or reads forever.
  Status open(const std::string& path);
  // Standard input, as open_standard_input() gives it.
  Status open_standard_input();
  void close();

  // The length, measured by seeking to the end.
  Result<std::uint64_t> length() const;

  // Reads `size` bytes from `offset` on into `buffer`, in pieces on up to
  // `threads` threads at once: ended_early when the file has fewer.
  Status read_exact(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size, unsigned threads = 1) const;

  // Reads up to `size` bytes from `offset` on: how many there were. Only a
  // failed read is a failure.
  Result<std::uint64_t> read_some(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size) const;

 private:
  std::FILE* file_ = nullptr;
};

// A descriptor for reading a regular file, for a library that reads
// through one: opened without blocking, so that a FIFO without a writer
// cannot hang, then made blocking. A directory, a FIFO or a device is
// refused (not_a_regular_file).
Result<int> open_regular_file(const std::string& path);
// What tells one file from another whatever its names (hard links,
// symbolic links, ./a/../b): the device and inode, or on Windows the volume
// serial number and file index.
struct FileIdentity {
  std::uint64_t device = 0, file = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `path` names, following links; none when it does
// not exist.
std::optional<FileIdentity> file_identity(const std::string& path);
// Its file alone (FileIdentity::file), which is cheaper to have on Windows;
// files on two volumes may share one.
std::optional<std::uint64_t> file_index(const std::string& path);

// A file's time of last change, since 1970 (on Windows to 100 ns).
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// The time the file `path` names was last changed, following links; none
// when it does not exist.
std::optional<FileTime> modified_time(const std::string& path);
FileTime time_now();

// A descriptor that reads standard input, for a library that reads a
// stream through one; refused (cannot_open, ENOTTY) where it is a
// terminal, which holds no sound. A pipe is first copied to a temporary
// file, so that it reads as a file does; `copied` says whether it was.
Result<int> open_standard_input(bool& copied);

// Closes a descriptor of either function above.
void close_descriptor(int descriptor);

// The size of the file a descriptor reads, 0 where it cannot be told.
std::uint64_t file_size(int descriptor);

}  // namespace platform
