// 16-bit PCM samples as they lie in a WAV file: little-endian, two bytes each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace adp {

// The signed 16-bit value of a low byte and a high byte.
inline std::int32_t word_to_int(std::uint8_t low, std::uint8_t high) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

inline std::int32_t sample_at(const std::uint8_t* pcm, std::size_t index) {
  return word_to_int(pcm[2 * index], pcm[2 * index + 1]);
}

}  // namespace adp
