// cut_sounds: COUNT short WAV files cut from real recordings, for batches
// of real sound where there are not that many short files: clip k is 1 to
// 6 seconds long (as a game's effects and voices are) and taken from input
// k % INPUTS, at a place that moves on with each clip from that input. Each
// keeps its input's rate and channels, 16-bit. An input too short for a
// clip gives it whole.
// Usage: cut_sounds FOLDER COUNT INPUT...
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: cut_sounds FOLDER COUNT INPUT...\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const int inputs = argc - 3;
  std::vector<sf_count_t> taken(static_cast<std::size_t>(inputs), 0);  // frames used from each input
  std::vector<float> frames;
  for (int k = 0; k < count; ++k) {
    const int which = k % inputs;
    SF_INFO info{};
    SNDFILE* in = sf_open(argv[3 + which], SFM_READ, &info);
    if (in == nullptr) {
      std::fprintf(stderr, "cut_sounds: %s: %s\n", argv[3 + which], sf_strerror(nullptr));
      return 1;
    }
    const sf_count_t length = static_cast<sf_count_t>((1 + k * 7 % 6) * static_cast<long>(info.samplerate));
    sf_count_t start = taken[static_cast<std::size_t>(which)];
    if (start + length > info.frames) start = 0;  // round again from the start
    taken[static_cast<std::size_t>(which)] = start + length;
    sf_seek(in, start, SEEK_SET);
    frames.resize(static_cast<std::size_t>(length * info.channels));
    const sf_count_t got = sf_readf_float(in, frames.data(), length);
    sf_close(in);
    SF_INFO out_info{};
    out_info.samplerate = info.samplerate;
    out_info.channels = info.channels;
    out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    char name[64];
    std::snprintf(name, sizeof name, "/clip%04d.wav", k);
    SNDFILE* out = sf_open((folder + name).c_str(), SFM_WRITE, &out_info);
    if (out == nullptr || sf_writef_float(out, frames.data(), got) != got) {
      std::fprintf(stderr, "cut_sounds: %s%s: cannot write it\n", folder.c_str(), name);
      return 1;
    }
    sf_close(out);
  }
  return 0;
}
