// What an encoding tells the page of itself: what its block decodes to, and
// how close that is to the signal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "adp/adp.hpp"

// The peak error, and the SNR as the programs print it, NUL-terminated. The
// script reads it by the layout that exports.cpp's functions give.
struct ComparisonOut {
  std::int32_t peak_error;
  char snr_text[16];
};

// A comparison as the page reads it.
inline void put_comparison(const adp::Comparison& compared, ComparisonOut* out) {
  out->peak_error = compared.peak_error();
  std::snprintf(out->snr_text, sizeof out->snr_text, "%s", compared.snr_text().c_str());
}

// A mono block decoded into `decoded` (2 * its size + 1 samples), to be
// played.
inline void decode_to_play(std::span<const std::uint8_t> block, std::int16_t* decoded) {
  adp::decode_mono(block, {decoded, static_cast<std::size_t>(adp::mono_sample_count(block.size()))}, 1);
}
