// The encoder by definition as a whole program, for comparison only: reads
// the WAV, turns it into samples, tries all sixteen codes per sample, packs
// and writes. Prints nothing.
#include <cstdio>
#include <vector>

#include "encode_reference.hpp"
#include "adp/adp.hpp"
#include "pcm.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::FILE* input = std::fopen(argv[1], "rb");
  if (input == nullptr) return 1;
  std::fseek(input, 0, SEEK_END);
  const long length = std::ftell(input);
  if (length < 44) return 1;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length - 44));
  std::fseek(input, 44, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), input) != bytes.size()) return 1;
  std::fclose(input);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(adp::word_to_int(bytes[2 * i], bytes[2 * i + 1]));
  }
  bytes = {};
  const std::vector<std::uint8_t> codes = adp::encode_samples(samples);
  std::vector<std::uint8_t> block(codes.size() / 2);
  adp::pack_codes(codes, block);
  std::FILE* output = std::fopen(argv[2], "wb");
  if (output == nullptr) return 1;
  adp::write_header(static_cast<std::uint32_t>(block.size()), output);
  std::fwrite(block.data(), 1, block.size(), output);
  return std::fclose(output) == 0 ? 0 : 1;
}
