// A fuzzer's bytes in a file of no name, reached by a path, as the programs
// open what a user names.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "require.hpp"

class BytesFile {
 public:
  BytesFile(const std::uint8_t* data, std::size_t size) {
    char name[] = "/tmp/fuzz-input-XXXXXX";
    fd_ = ::mkstemp(name);
    require(fd_ >= 0, "a temporary file");
    ::unlink(name);
    require(::write(fd_, data, size) == static_cast<ssize_t>(size), "the bytes written");
    ::lseek(fd_, 0, SEEK_SET);
  }
  BytesFile(const BytesFile&) = delete;
  BytesFile& operator=(const BytesFile&) = delete;
  ~BytesFile() { ::close(fd_); }
  int descriptor() const { return fd_; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};
