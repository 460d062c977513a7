// Fuzzes chanmerge's path from the bytes of a stereo file to the bytes of the
// mono file, and checks what must hold for every input.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "require.hpp"

#include "adp/adp.hpp"
#include "mono.hpp"

// The first 16 bytes stand for the input's header and are dropped; the rest is merged in place,
// written behind a new header into a memory stream and checked against data, which still holds the
// unmerged bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> stereo(data + std::min<std::size_t>(size, 16), data + size);
  const std::uint64_t mono_size = merge_to_mono(stereo.data(), stereo.size());

  char* buffer = nullptr;
  std::size_t written = 0;
  std::FILE* file = open_memstream(&buffer, &written);
  const auto header = adp::header_bytes(static_cast<std::uint32_t>(mono_size));
  std::fwrite(header.data(), 1, header.size(), file);
  std::fwrite(stereo.data(), 1, mono_size, file);
  // Closing the stream brings buffer and written up to date, so the copy comes after it; the
  // buffer is then the caller's to free.
  std::fclose(file);
  const std::vector<std::uint8_t> mono(buffer, buffer + written);
  std::free(buffer);

  const std::size_t data_size = size > 16 ? size - 16 : 0;
  require(mono.size() == 16 + data_size / 2, "file size");
  const std::uint32_t length = mono[0] | (mono[1] << 8) | (mono[2] << 16) | (static_cast<std::uint32_t>(mono[3]) << 24);
  require(length == data_size / 2, "length field");
  for (std::size_t i = 4; i < 16; ++i) require(mono[i] == 0, "zero fill");
  for (std::size_t j = 0; j < data_size / 2; ++j) {
    const unsigned even = data[16 + 2 * j], odd = data[16 + 2 * j + 1];
    // Bytes 0x5A and 0x31 give (5 + 10) / 2 = 7 and (3 + 1) / 2 = 2, halves rounded down, so the
    // mono byte is 0x72.
    const unsigned high = (even / 16 + even % 16) / 2, low = (odd / 16 + odd % 16) / 2;
    require(mono[16 + j] == high * 16 + low, "mean of each instant's nibbles");
  }
  return 0;
}
