// What an encoding tells the page of itself: what its block decodes to, and
// how close that is to the signal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>

#include "adp/comparison.hpp"
#include "adp/decoder.hpp"
#include "adp/format.hpp"

// The peak error, and the SNR as the programs print it, NUL-terminated. The
// script reads it by the layout that exports.cpp's functions give.
struct ComparisonOut {
  std::int32_t peak_error;
  char snr_text[16];
};

// A mono block decoded into `decoded` (2 * its size + 1 samples) and
// compared as adp2wav compares: sample k against sample k.
inline void decode_and_compare(std::span<const std::int16_t> signal, std::span<const std::uint8_t> block,
                               std::int16_t* decoded, ComparisonOut* comparison) {
  const std::span<std::int16_t> played(decoded, static_cast<std::size_t>(adp::mono_sample_count(block.size())));
  adp::decode_mono(block, played, 1);
  // 2B + 1 decoded samples, as many as the signal has or one fewer.
  const std::size_t both = std::min(signal.size(), played.size());
  adp::Comparison result;
  result.add(signal.first(both), played.first(both));
  comparison->peak_error = result.peak_error();
  std::snprintf(comparison->snr_text, sizeof comparison->snr_text, "%s", result.snr_text().c_str());
}
