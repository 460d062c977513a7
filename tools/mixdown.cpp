// mixdown: any sound file as adptool encodes from it, 22050 Hz mono 16-bit,
// written as a WAV file: the signal to measure a decoding against.
//
//   mixdown <input> <output.wav>
#include <cstdio>
#include <exception>

#include "adp/adp.hpp"
#include "audio/mono_signal.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mixdown <input> <output.wav>\n");
    return 2;
  }
  try {
    audio::MonoSignal signal = audio::load_mono(argv[1]);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
      std::perror(argv[2]);
      return 1;
    }
    const auto header = adp::wav_header(1, signal.samples.size());
    adp::to_little_endian(signal.samples);
    const bool written = std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
                         std::fwrite(signal.samples.data(), 2, signal.samples.size(), out) == signal.samples.size();
    if (std::fclose(out) != 0 || !written) {
      std::fprintf(stderr, "%s: write error\n", argv[2]);
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
    return 1;
  }
}
