#pragma once

#include <cstdint>

// The mean of a byte's two nibbles as plain numbers 0..15, rounded down. A
// stereo byte holds one instant of both channels; its mean is the mono code.
// The sign bit is averaged with the rest of the code, as a number.
inline std::uint8_t average_nibbles(std::uint8_t byte) {
  return static_cast<std::uint8_t>(((byte & 0x0F) + (byte >> 4)) >> 1);
}
