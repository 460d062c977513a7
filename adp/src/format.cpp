/*
 * Lays out 4-bit codes, 32-bit values and the header as bytes.
 */
#include "adp/format.hpp"

namespace adp {

// `codes` must hold at least two entries per block byte; codes 3 and 10 become 0x3A.
void pack_codes(std::span<const std::uint8_t> codes, std::span<std::uint8_t> block) {
  for (std::size_t k = 0; k < block.size(); ++k) {
    block[k] = static_cast<std::uint8_t>((codes[2 * k] << 4) | codes[2 * k + 1]);
  }
}

// Lowest byte first on any host: 0x01020304 is written as 04 03 02 01.
void value_to_file(std::uint32_t value, std::FILE* file) {
  std::fputc(static_cast<int>(value & 0xFF), file);
  std::fputc(static_cast<int>((value >> 8) & 0xFF), file);
  std::fputc(static_cast<int>((value >> 16) & 0xFF), file);
  std::fputc(static_cast<int>((value >> 24) & 0xFF), file);
}

void write_header(std::uint32_t data_length, std::FILE* file) {
  const std::array<std::uint8_t, header_size> header = header_bytes(data_length);
  std::fwrite(header.data(), 1, header.size(), file);
}

}  // namespace adp
