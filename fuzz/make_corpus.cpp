// make_corpus: writes the small seed inputs for the fuzzers, made from the
// project's own generated signals and edge sizes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "signals.hpp"

namespace {

// The folder must already exist, as fopen creates only the file.
void save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_corpus <encoder dir> <converter dir>\n");
    return 2;
  }
  const std::string encoder = argv[1], converter = argv[2];
  // Sizes around the 44-byte header: 43 is refused, 44 holds no sample, 45 and 47 end in half a
  // sample, and 50 is the first to fill a data byte (three samples, two codes).
  for (std::size_t size : {0, 43, 44, 45, 46, 47, 48, 50})
    save(encoder + "/size" + std::to_string(size), std::vector<std::uint8_t>(size, 0));
  for (signals::Kind kind : signals::all_kinds) {
    std::vector<std::int16_t> samples = signals::generate(kind, 300, 2);
    // The encoder fuzzer compares against the real decoder only when the first sample is 0.
    samples[0] = 0;
    save(encoder + "/" + signals::name(kind), signals::wav_file(samples));
  }
  for (std::size_t size : {0, 16, 17, 18, 19})
    save(converter + "/size" + std::to_string(size), std::vector<std::uint8_t>(size, 0x5A));
  // Sixteen header bytes, then each byte value once, merged in pairs such as 0x00 with 0x01.
  std::vector<std::uint8_t> stereo(16, 0);
  for (int i = 0; i < 256; ++i) stereo.push_back(static_cast<std::uint8_t>(i));
  save(converter + "/every_byte", stereo);
  return 0;
}
