// The stereo-to-mono merge, without decoding.
//
// A stereo ADP file is a 16-byte header, skipped unread, then one byte per
// instant, a channel's code in each nibble. The mono file is the ADP header
// (adp/adp.hpp) and two codes per byte, the earlier instant in the high
// nibble.
#pragma once

#include <cstdint>

#include "adp/adp.hpp"

// The mean of a byte's two nibbles as plain numbers 0..15, rounded down. A
// stereo byte holds one instant of both channels; its mean is the mono code.
// The sign bit is averaged with the rest of the code, as a number.
inline std::uint8_t average_nibbles(std::uint8_t byte) {
  return static_cast<std::uint8_t>((adp::low_code(byte) + adp::high_code(byte)) >> 1);
}

// Turns `size` stereo data bytes into size / 2 mono bytes at the front of the
// same buffer (mono byte j needs only stereo bytes 2j and 2j + 1, so nothing
// is overwritten before it is read); an odd last byte is dropped.
inline std::uint64_t merge_to_mono(std::uint8_t* data, std::uint64_t size) {
  const std::uint64_t mono_size = size / 2;
  for (std::uint64_t j = 0; j < mono_size; ++j) {
    data[j] = adp::code_byte(average_nibbles(data[2 * j]), average_nibbles(data[2 * j + 1]));
  }
  return mono_size;
}
