/*
 * Loads a file in steps that each depend on the last: open, measure, check the minimum, allocate,
 * read. The first step to fail sets the problem and ends the call.
 */
#include "whole_file.hpp"

#include "platform/input_file.hpp"

namespace decoding {

WholeFile read_whole_file(const std::string& path, std::uint64_t minimum, unsigned threads) {
  WholeFile whole;
  platform::InputFile file;
  const auto failed = [&](const platform::Status& status) {
    whole.problem = WholeFile::Problem::cannot_read;
    whole.status = status;
    // The lambda holds the result by reference, so it must be moved out: its buffer is a
    // unique_ptr and cannot be copied.
    return std::move(whole);
  };
  if (const platform::Status opened = file.open(path); !opened.ok()) return failed(opened);
  const platform::Result<std::uint64_t> length = file.length();
  if (!length.status.ok()) return failed(length.status);
  // Checked before allocating, so a short file costs no memory.
  if (length.value < minimum) {
    whole.problem = WholeFile::Problem::too_short;
    return whole;
  }
  whole.bytes = platform::allocate_bytes(length.value);
  if (!whole.bytes) {
    whole.problem = WholeFile::Problem::no_memory;
    return whole;
  }
  whole.size = length.value;
  if (const platform::Status read = file.read_exact(0, whole.bytes.get(), whole.size, threads); !read.ok()) {
    return failed(read);
  }
  return whole;
}

}  // namespace decoding
