// Reading a whole file into memory, as the decoding and adptool's ADP
// subcommands take their inputs apart; each caller words the failures.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/memory.hpp"
#include "platform/status.hpp"

namespace decoding {

struct WholeFile {
  enum class Problem { none, cannot_read, too_short, no_memory };
  Problem problem = Problem::none;
  platform::Status status;  // why, when it cannot be read
  platform::Bytes bytes;
  std::uint64_t size = 0;

  bool ok() const { return problem == Problem::none; }
  std::span<const std::uint8_t> span() const { return {bytes.get(), static_cast<std::size_t>(size)}; }
};

// The file, when it is at least `minimum` bytes long, read on up to
// `threads` threads.
WholeFile read_whole_file(const std::string& path, std::uint64_t minimum, unsigned threads);

}  // namespace decoding
