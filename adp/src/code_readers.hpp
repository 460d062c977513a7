// Codes in time order from some point of a block: code(k), and pair(j), the
// byte codes 2j and 2j + 1 would make (code_byte). `stride` is the distance
// between one channel's samples in the decoded output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adp/adp.hpp"

namespace adp {

// A mono block: two consecutive codes a byte, the earlier in the high nibble.
struct MonoCodes {
  static constexpr std::size_t stride = 1;
  const std::uint8_t* bytes;
  unsigned code(std::size_t k) const { return k % 2 == 0 ? high_code(bytes[k / 2]) : low_code(bytes[k / 2]); }
  unsigned pair(std::size_t j) const { return bytes[j]; }
  MonoCodes from(std::size_t k) const { return {bytes + k / 2}; }  // k even: a byte's first code
};

// One channel of a stereo block: the high or the low nibble of each byte.
template <unsigned shift>
struct ChannelCodes {
  static constexpr std::size_t stride = 2;
  const std::uint8_t* bytes;
  unsigned code(std::size_t k) const { return shift == 4 ? high_code(bytes[k]) : low_code(bytes[k]); }
  unsigned pair(std::size_t j) const { return code_byte(code(2 * j), code(2 * j + 1)); }
  ChannelCodes from(std::size_t k) const { return {bytes + k}; }
};

}  // namespace adp
