// How close decoded sound is to the original it was encoded from: the
// signal-to-noise ratio over the samples both have, and the peak error.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "adp/reconstruct.hpp"

namespace adp {

class Comparison {
 public:
  // The next samples of both, in order; `original` as 16-bit values or as
  // little-endian bytes, two a sample.
  void add(std::span<const std::int16_t> original, std::span<const std::int16_t> decoded);
  void add_little_endian(const std::uint8_t* original, std::span<const std::int16_t> decoded);
  // Another comparison's samples, as if they had been added here.
  void add(const Comparison& other);
  // What the mono `block` decodes to from `state`, a piece at a time (each
  // decoded on up to `threads` threads), code j's sample against
  // original[j]; returns the state after the last code.
  CodecState add_decoding(std::span<const std::uint8_t> block, std::span<const std::int16_t> original, CodecState state,
                          unsigned threads = 1);

  std::uint64_t samples() const { return samples_; }
  int peak_error() const { return peak_error_; }
  std::uint64_t squared_error() const { return noise_; }
  // 10 log10(signal / noise), with one decimal: "inf" without error, "-inf"
  // for error over silence.
  std::string snr_text() const;
  double snr_db() const;

 private:
  template <class Original>
  void accumulate(Original original, std::span<const std::int16_t> decoded);

  std::uint64_t samples_ = 0;
  // Each square is below 2^32, so these hold over four billion samples,
  // more than a WAV file can.
  std::uint64_t signal_ = 0;  // sum of squared original samples
  std::uint64_t noise_ = 0;   // sum of squared differences
  int peak_error_ = 0;
};

}  // namespace adp
