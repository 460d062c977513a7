// Fuzzes the encoder's path from the bytes of an input file to the bytes of
// the ADP file, and checks what must hold for every input.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "require.hpp"

#include "adp/adp.hpp"
#include "encode_reference.hpp"
#include "encoder.hpp"
#include "pcm.hpp"

namespace {

// The ADP file as wavsquash writes it, through the same header code.
std::vector<std::uint8_t> adp_file(const std::vector<std::uint8_t>& block) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&buffer, &size);
  adp::write_header(static_cast<std::uint32_t>(block.size()), file);
  std::fwrite(block.data(), 1, block.size(), file);
  std::fclose(file);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 44) return 0;  // refused before anything is encoded
  const std::span<const std::uint8_t> pcm(data + 44, size - 44);
  const std::size_t count = pcm.size() / 2;
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(adp::sample_at(pcm.data(), i));

  // The encoder by definition, and the state it keeps: a code for every
  // sample after the first, two to a byte, an odd last one dropped.
  std::vector<adp::CodecState> track;
  std::vector<std::uint8_t> codes = adp::encode_samples(samples, &track);
  require(codes.size() == (count == 0 ? 0 : count - 1), "a code for every sample after the first");
  const std::size_t block_size = codes.size() / 2;
  require(adp::data_block_size(count) == block_size, "data block size");
  std::vector<std::uint8_t> expected(block_size);
  adp::pack_codes(codes, expected);

  // The product's encoder, in one run, in tiny segments on threads, and
  // reading as it goes: always the same bytes.
  adp::EncodeOptions tiny;
  tiny.threads = 3;
  tiny.segment_codes = 2 + 2 * (size % 5);
  tiny.warmup_codes = size % 7;
  tiny.checkpoint_codes = 2 + 2 * (size % 3);
  for (const adp::EncodeOptions& options : {adp::EncodeOptions{}, tiny}) {
    std::vector<std::uint8_t> block(block_size, 0xA5);
    adp::encode_pcm(pcm, block, options);
    require(block == expected, "encoder equals the exhaustive search");
    std::vector<std::uint8_t> arriving(pcm.size(), 0);
    std::vector<std::uint8_t> read_block(block_size, 0x5A);
    const bool read = adp::encode_pcm(arriving, read_block, options, [&](std::size_t offset, std::size_t n) {
      std::copy_n(pcm.begin() + static_cast<std::ptrdiff_t>(offset), n,
                  arriving.begin() + static_cast<std::ptrdiff_t>(offset));
      return true;
    });
    require(read && read_block == expected, "encoding while reading equals the exhaustive search");
  }

  const std::vector<std::uint8_t> file = adp_file(expected);
  require(file.size() == 16 + block_size, "file size");
  const std::uint32_t length = file[0] | (file[1] << 8) | (file[2] << 16) | (static_cast<std::uint32_t>(file[3]) << 24);
  require(length == block_size, "length field");
  for (std::size_t i = 4; i < 16; ++i) require(file[i] == 0, "zero fill");

  // Decoding the codes with the reconstruction rule retraces the encoder's track.
  if (count == 0) return 0;
  adp::CodecState state{samples[0], 0};
  for (std::size_t k = 0; k < codes.size(); ++k) {
    require(codes[k] < 16 && codes[k] != 8, "a code is 4 bits and never 8");
    state = adp::decode_step(state, codes[k]);
    require(state == track[k], "decoding retraces the encoder's track");
    require(state.predictor >= -32768 && state.predictor <= 32767, "predictor in range");
    require(state.step_index >= 0 && state.step_index <= 88, "step index in range");
  }
  if (samples[0] == 0) {  // the decoder starts from predictor 0
    std::vector<std::int16_t> decoded(adp::mono_sample_count(block_size));
    adp::decode_mono(expected, decoded, 2);
    for (std::size_t k = 1; k < decoded.size(); ++k) require(decoded[k] == track[k - 1].predictor, "adp2wav's decoder");
  }
  return 0;
}
