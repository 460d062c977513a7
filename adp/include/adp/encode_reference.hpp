// The encoder by definition: for every sample, try all sixteen codes against
// the reconstruction rule and keep the closest, the lower code on a tie.
// Slow; it is the reference that the fast encoder is tested against.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "adp/reconstruct.hpp"

namespace adp {

std::uint8_t best_code_exhaustive(std::int32_t sample, const CodecState& state);

// Sample 0 seeds the predictor; samples 1..count-1 give one code each. With
// `track`, also the state the encoder keeps after each code.
std::vector<std::uint8_t> encode_samples(std::span<const std::int16_t> samples,
                                         std::vector<CodecState>* track = nullptr);

}  // namespace adp
