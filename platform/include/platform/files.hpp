// File access that differs between POSIX and Windows. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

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

// An output file that only appears when it is complete: it is written under
// a temporary name in the destination's directory and renamed over the
// destination by commit(). Until then any file at the destination stays as
// it was; a ReplacingFile that is not committed removes its temporary file.
class ReplacingFile {
 public:
  enum class Result { ok, create_failed, write_failed };

  explicit ReplacingFile(std::string destination);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Creates the temporary file, with the permissions an ordinary create gives.
  bool open();
  std::FILE* stream() const { return stream_; }
  // Flushes and closes the temporary file, then renames it over the
  // destination. create_failed when the destination cannot be replaced.
  Result commit();

 private:
  void discard();

  std::string destination_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};

// Writes a whole file the ReplacingFile way: `fill` writes the contents to
// the stream it is given and returns false when a write fell short.
template <class Fill>
ReplacingFile::Result write_replacing(std::string destination, Fill fill) {
  ReplacingFile output(std::move(destination));
  if (!output.open()) return ReplacingFile::Result::create_failed;
  if (!fill(output.stream())) return ReplacingFile::Result::write_failed;
  return output.commit();
}

}  // namespace platform
