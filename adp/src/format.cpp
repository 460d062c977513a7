#include "adp/format.hpp"

namespace adp {

void pack_codes(std::span<const std::uint8_t> codes, std::span<std::uint8_t> block) {
  for (std::size_t k = 0; k < block.size(); ++k) {
    block[k] = static_cast<std::uint8_t>((codes[2 * k] << 4) | codes[2 * k + 1]);
  }
}

void value_to_file(std::uint32_t value, std::FILE* file) {
  std::fputc(static_cast<int>(value & 0xFF), file);
  std::fputc(static_cast<int>((value >> 8) & 0xFF), file);
  std::fputc(static_cast<int>((value >> 16) & 0xFF), file);
  std::fputc(static_cast<int>((value >> 24) & 0xFF), file);
}

std::array<std::uint8_t, header_size> header_bytes(std::uint32_t data_length) {
  std::array<std::uint8_t, header_size> header{};
  for (std::size_t i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>((data_length >> (8 * i)) & 0xFF);
  return header;
}

void write_header(std::uint32_t data_length, std::FILE* file) {
  value_to_file(data_length, file);
  for (std::size_t offset = 4; offset < header_size; ++offset) std::fputc(0, file);
}

}  // namespace adp
