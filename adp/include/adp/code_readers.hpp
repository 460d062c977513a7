// Codes in time order from some point of a block: code(k), and pair(j) =
// code 2j << 4 | code 2j + 1. `stride` is the distance between one channel's
// samples in the decoded output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace adp {

// A mono block: two consecutive codes a byte, the earlier in the high nibble.
struct MonoCodes {
  static constexpr std::size_t stride = 1;
  const std::uint8_t* bytes;
  unsigned code(std::size_t k) const { return (bytes[k / 2] >> ((~k & 1) * 4)) & 15; }
  unsigned pair(std::size_t j) const { return bytes[j]; }
  MonoCodes from(std::size_t k) const { return {bytes + k / 2}; }  // k even: a byte's first code
};

// One channel of a stereo block: the high or the low nibble of each byte.
template <unsigned shift>
struct ChannelCodes {
  static constexpr std::size_t stride = 2;
  const std::uint8_t* bytes;
  unsigned code(std::size_t k) const { return (bytes[k] >> shift) & 15; }
  unsigned pair(std::size_t j) const { return (code(2 * j) << 4) | code(2 * j + 1); }
  ChannelCodes from(std::size_t k) const { return {bytes + k}; }
};

}  // namespace adp
