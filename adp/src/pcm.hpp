// 16-bit PCM samples as they lie in a WAV file: little-endian, two bytes each.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace adp {

// The signed 16-bit value of a low byte and a high byte.
inline std::int32_t word_to_int(std::uint8_t low, std::uint8_t high) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// Sample `index` of a little-endian byte sequence. On a little-endian host
// the two bytes already are the value, and one load is cheaper than two.
inline std::int32_t sample_at(const std::uint8_t* pcm, std::size_t index) {
  if constexpr (std::endian::native == std::endian::little) {
    std::int16_t value;
    std::memcpy(&value, pcm + 2 * index, sizeof value);
    return value;
  } else {
    return word_to_int(pcm[2 * index], pcm[2 * index + 1]);
  }
}

}  // namespace adp
