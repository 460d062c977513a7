/*
 * Encodes 16-bit samples to 4-bit codes by brute force, then packs them into bytes. The running
 * state ties the steps together: each sample's code is picked against the state that earlier codes
 * left, and that code alone moves the state on. Packing and the header work separately on finished
 * data.
 */
#include "encode_reference.hpp"

namespace adp {

std::uint8_t best_code_exhaustive(std::int32_t sample, const CodecState& state) {
  const auto step_index = static_cast<std::int16_t>(state.step_index);
  std::uint8_t best = 0;
  std::int32_t best_error = modulo(sample - adpcm_ima_expand_nibble(0, step_index, state.predictor));
  for (std::int8_t code = 1; code < 16; ++code) {
    const std::int32_t error = modulo(sample - adpcm_ima_expand_nibble(code, step_index, state.predictor));
    if (error < best_error) {
      best = static_cast<std::uint8_t>(code);
      best_error = error;
    }
  }
  return best;
}

std::vector<std::uint8_t> encode_samples(std::span<const std::int16_t> samples, std::vector<CodecState>* track) {
  std::vector<std::uint8_t> codes;
  // Without this return, size() - 1 below would wrap around on empty input.
  if (samples.empty()) return codes;
  codes.reserve(samples.size() - 1);
  CodecState state{samples[0], 0};
  for (std::size_t k = 1; k < samples.size(); ++k) {
    const std::uint8_t best = best_code_exhaustive(samples[k], state);
    codes.push_back(best);
    // Read before the index moves on, since the code was chosen under this step. With step 160,
    // code 11 has magnitude 3 and moves the predictor down 3 * 160 / 16 = 30.
    const std::int32_t step = step_table[state.step_index];
    state.step_index = next_step_index(state.step_index, best);
    const std::int32_t difference = ((best & 7) * step) / 16;
    state.predictor = clamp_sample((best & 8) ? state.predictor - difference : state.predictor + difference);
    if (track) track->push_back(state);
  }
  return codes;
}

void pack_codes(std::span<const std::uint8_t> codes, std::span<std::uint8_t> block) {
  for (std::size_t k = 0; k < block.size(); ++k) {
    block[k] = code_byte(codes[2 * k], codes[2 * k + 1]);
  }
}

void write_header(std::uint32_t data_length, std::FILE* file) {
  const std::array<std::uint8_t, header_size> header = header_bytes(data_length);
  std::fwrite(header.data(), 1, header.size(), file);
}

}  // namespace adp
