// makewav: writes a generated 22050 Hz mono 16-bit WAV file, for trying the
// tools and for benchmarks.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "signals.hpp"

// Checks the arguments, turns the duration into a sample count, writes a header for that count and
// streams the generator's output after it in chunks. The count is settled first because the header
// precedes the data, and no chunk holds more than 65536 samples, so long files need little memory.
// The seed is fixed at 1, so the same kind and duration give the same samples. Status 2 means bad
// arguments, 1 a file that could not be created or closed.
int main(int argc, char** argv) {
  signals::Kind kind = signals::Kind::speech;
  if (argc < 3 || argc > 4 || (argc == 4 && !signals::parse(argv[3], kind))) {
    std::string kinds;
    for (const signals::Kind each : signals::all_kinds)
      kinds += std::string(kinds.empty() ? "" : "|") + signals::name(each);
    std::fprintf(stderr, "usage: makewav <output.wav> <seconds> [%s]\n", kinds.c_str());
    return 2;
  }
  const double seconds = std::strtod(argv[2], nullptr);
  // Negated so that NaN, which strtod accepts, is refused as well.
  if (!(seconds >= 0)) {
    std::fprintf(stderr, "makewav: bad duration '%s'\n", argv[2]);
    return 2;
  }
  const auto count = static_cast<std::uint64_t>(seconds * 22050);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "makewav: cannot create '%s'\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> header = signals::wav_header(count);
  std::fwrite(header.data(), 1, header.size(), out);
  signals::Generator generator(kind, 1);
  std::vector<std::uint8_t> chunk;
  for (std::uint64_t done = 0; done < count;) {
    chunk.clear();
    for (int i = 0; i < 65536 && done < count; ++i, ++done) {
      const auto sample = static_cast<std::uint16_t>(generator.next());
      chunk.push_back(static_cast<std::uint8_t>(sample));
      chunk.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    std::fwrite(chunk.data(), 1, chunk.size(), out);
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "makewav: error writing '%s'\n", argv[1]);
    return 1;
  }
  return 0;
}
