// chanmerge: turns the stereo ADP file "2.adp" in the current directory into
// the mono ADP file 2m.ADP, without decoding: each instant's two codes are
// replaced by their mean. Arguments are ignored.
//
// A stereo file is a 16-byte header, skipped unread, then one byte per
// instant. The mono file is a 16-byte header (the data length in four bytes,
// least significant first, then twelve zero bytes) and two codes per byte,
// the earlier instant in the high nibble. An odd last stereo byte is dropped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "average_nibbles.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"

namespace {

constexpr std::uint64_t header_size = 16;
constexpr std::uint64_t max_data_length = 0xFFFFFFFFu;

// Every failure is told the same way, then waits for a key so that a console
// opened just for this program stays readable.
[[noreturn]] void fail(const char* what, const std::string& name) {
  std::printf("%s%s\n", what, name.c_str());
  std::printf("\n");
  std::fflush(stdout);
  platform::wait_for_key();
  std::exit(1);
}

void write_length(std::uint64_t length, std::FILE* file) {
  for (int shift = 0; shift < 32; shift += 8) std::fputc(static_cast<int>((length >> shift) & 0xFF), file);
  for (std::uint64_t offset = 4; offset < header_size; ++offset) std::fputc(0, file);
}

}  // namespace

int main() {
  std::printf("\nKESTRUN STEREO ADP->MONO ADP by Quillfen\n");
  const std::string input_name = "2.adp";
  const std::string output_name = input_name.substr(0, input_name.size() - 4) + "m.ADP";

  std::FILE* input = platform::open_input(input_name.c_str());
  if (input == nullptr) fail("Error opening ", input_name);
  const std::optional<std::uint64_t> length = platform::file_length(input);
  if (!length) fail("Error reading ", input_name);
  const std::uint64_t available = *length > header_size ? *length - header_size : 0;
  if (available / 2 > max_data_length) fail("Error: data too large for ", output_name);
  platform::Bytes data = platform::allocate_bytes(available);
  if (!data) fail("Error allocating memory for ", input_name);
  std::uint64_t read = 0;
  if (available > 0) {
    if (!platform::seek_to(input, header_size)) fail("Error reading ", input_name);
    read = std::fread(data.get(), 1, available, input);
    // A short read is used as it is; only a failing read is an error.
    if (std::ferror(input)) fail("Error reading ", input_name);
  }
  std::fclose(input);

  // Output byte j only needs input bytes 2j and 2j+1, so it can go in place.
  const std::uint64_t mono_size = read / 2;
  for (std::uint64_t j = 0; j < mono_size; ++j) {
    data[j] = static_cast<std::uint8_t>((average_nibbles(data[2 * j]) << 4) |
                                        average_nibbles(data[2 * j + 1]));
  }

  const auto written = platform::write_replacing(output_name, [&](std::FILE* file) {
    write_length(mono_size, file);
    return mono_size == 0 || std::fwrite(data.get(), 1, mono_size, file) == mono_size;
  });
  switch (written) {
    case platform::ReplacingFile::Result::create_failed:
      fail("Error creating ", output_name);
    case platform::ReplacingFile::Result::write_failed:
      fail("Error writing ", output_name);
    case platform::ReplacingFile::Result::ok:
      break;
  }
  return 0;
}
