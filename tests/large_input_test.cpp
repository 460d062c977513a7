// An input of more than 2 GiB, sparse: silence with a burst of speech past
// the 2 GiB mark. After a long silence the encoder's state is exactly
// predictor 0 and step index 0, so the burst's bytes can be computed on
// their own with the exhaustive encoder and compared with the program's.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <vector>

#include "encode_reference.hpp"
#include "adp/adp.hpp"
#include "fixtures.hpp"
#include "run_program.hpp"
#include "signals.hpp"

namespace {

using namespace testing_support;

Bytes read_at(const std::filesystem::path& path, std::uint64_t offset, std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  Bytes bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(LargeInput, EncodesAWavOfMoreThanTwoGibibytes) {
  constexpr std::uint64_t burst_at = std::uint64_t{1} << 30;  // sample index: byte 2 GiB + 44
  constexpr std::uint64_t sample_count = burst_at + (std::uint64_t{1} << 20) + 1;
  const std::vector<std::int16_t> burst = signals::generate(signals::Kind::speech, 4000, 6);

  TempDir dir;
  {
    write_sparse_file(dir / "big.wav", 44 + 2 * sample_count, signals::wav_header(sample_count));
    std::fstream file(dir / "big.wav", std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(44 + 2 * burst_at));
    const Bytes pcm = pcm_bytes(burst);
    file.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
  }
  RunOptions options;
  options.directory = dir.path();
  const RunResult result = run_program(WAVSQUASH_PATH, {"big.wav", "big.adp"}, options);
  ASSERT_EQ(result.status, 0) << result.output;
  const std::uint64_t block_size = (sample_count - 1) / 2;
  EXPECT_NE(result.output.find("\nFinished! " + std::to_string(block_size + 16) + " bytes written.\n"),
            std::string::npos);
  std::cout << "peak memory of wavsquash: " << result.peak_kilobytes / 1024 << " MB for an input of "
            << (44 + 2 * sample_count) / (1024 * 1024) << " MB\n";

  EXPECT_EQ(std::filesystem::file_size(dir / "big.adp"), 16 + block_size);
  Bytes header(16, 0);
  for (int i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>(block_size >> (8 * i));
  EXPECT_EQ(read_at(dir / "big.adp", 0, 16), header);
  EXPECT_EQ(read_at(dir / "big.adp", 16, 64), Bytes(64, 0));  // silence: code 0 throughout

  // Samples from burst_at - 2 on: the seed (silence, state 0 and 0), then
  // one code each, starting at code burst_at - 2, which is even: a whole byte.
  std::vector<std::int16_t> window{0, 0};
  window.insert(window.end(), burst.begin(), burst.end());
  window.resize(window.size() + 3000, 0);
  const Bytes codes = adp::encode_samples(window);
  Bytes expected(codes.size() / 2);
  adp::pack_codes(codes, expected);
  EXPECT_EQ(read_at(dir / "big.adp", 16 + (burst_at - 2) / 2, expected.size()), expected);
}

}  // namespace
