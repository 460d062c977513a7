/*
 * Builds the 44-byte header of a 16-bit PCM WAV file and puts samples into the byte order the file
 * stores, with the same bytes on any host.
 */
#include "adp/adp.hpp"

#include <bit>
#include <cstring>

namespace adp {
namespace {

// Shifts take the low byte first whatever the host's order: 22050 (0x5622) in 2 bytes becomes 22
// 56.
void put(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, 44> wav_header(std::uint16_t channels, std::uint64_t frames) {
  // The size fields hold 32 bits, so the data and the 36 bytes added below must together stay
  // under 4 GiB.
  const auto data_size = static_cast<std::uint32_t>(frames * channels * 2);
  std::array<std::uint8_t, 44> header{};
  std::memcpy(&header[0], "RIFF", 4);
  put(&header[4], 36 + data_size, 4);
  std::memcpy(&header[8], "WAVEfmt ", 8);
  put(&header[16], 16, 4);
  put(&header[20], 1, 2);
  put(&header[22], channels, 2);
  put(&header[24], sample_rate, 4);
  put(&header[28], sample_rate * channels * 2, 4);
  put(&header[32], channels * 2u, 2);
  put(&header[34], 16, 2);
  std::memcpy(&header[36], "data", 4);
  put(&header[40], data_size, 4);
  return header;
}

// Works in place: on a big-endian host the samples are fit only for writing afterwards, not for
// arithmetic.
void to_little_endian(std::span<std::int16_t> samples) {
  if constexpr (std::endian::native != std::endian::little) {
    for (std::int16_t& sample : samples) {
      const auto value = static_cast<std::uint16_t>(sample);
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
      std::memcpy(&sample, bytes, 2);
    }
  }
}

}  // namespace adp
