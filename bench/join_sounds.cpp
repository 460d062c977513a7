// join_sounds: one long 44.1 kHz stereo 16-bit WAV made of real recordings
// played one after another, over and over, until it lasts SECONDS; inputs
// of another rate or channel count are left out.
// Usage: join_sounds OUTPUT.wav SECONDS INPUT...
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: join_sounds OUTPUT.wav SECONDS INPUT...\n");
    return 2;
  }
  const sf_count_t wanted = static_cast<sf_count_t>(std::atof(argv[2]) * 44100);
  SF_INFO out_info{};
  out_info.samplerate = 44100;
  out_info.channels = 2;
  out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(argv[1], SFM_WRITE, &out_info);
  if (out == nullptr) {
    std::fprintf(stderr, "join_sounds: %s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  std::vector<float> frames(2 * 65536);
  sf_count_t written = 0;
  bool any = true;
  while (written < wanted && any) {
    any = false;
    for (int i = 3; i < argc && written < wanted; ++i) {
      SF_INFO info{};
      SNDFILE* in = sf_open(argv[i], SFM_READ, &info);
      if (in == nullptr) continue;
      if (info.samplerate == 44100 && info.channels == 2) {
        for (sf_count_t got; written < wanted && (got = sf_readf_float(in, frames.data(), 65536)) > 0;) {
          if (got > wanted - written) got = wanted - written;
          written += sf_writef_float(out, frames.data(), got);
          any = true;
        }
      }
      sf_close(in);
    }
  }
  sf_close(out);
  return written == wanted ? 0 : 1;
}
