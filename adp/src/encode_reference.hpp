// The encoder by definition: for every sample, try all sixteen codes against
// the reconstruction rule and keep the closest, the lower code on a tie.
// Slow; it is the reference that the fast encoder is tested against, with
// its codes packed and written as plainly as can be.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "reconstruct.hpp"

namespace adp {

std::uint8_t best_code_exhaustive(std::int32_t sample, const CodecState& state);

// Sample 0 seeds the predictor; samples 1..count-1 give one code each. With
// `track`, also the state the encoder keeps after each code.
std::vector<std::uint8_t> encode_samples(std::span<const std::int16_t> samples,
                                         std::vector<CodecState>* track = nullptr);

// Packs codes two to a byte, earlier code in the high nibble. `block` must
// hold codes.size() / 2 bytes; an odd last code is left out.
void pack_codes(std::span<const std::uint8_t> codes, std::span<std::uint8_t> block);

// Writes the header for a data block of `data_length` bytes to a file.
void write_header(std::uint32_t data_length, std::FILE* file);

}  // namespace adp
