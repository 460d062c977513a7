// level_timing: how long the encoding from the decoder's start state takes
// on one thread at each level, for the samples of a 22050 Hz mono 16-bit WAV
// file: the encoding call the browser page's worker makes, with a decode
// and comparison of the result as the worker makes them. Prints one line
// per level: "<level> <seconds> <samples> <SNR>", the fastest of `runs`
// runs.
//
//   level_timing <input.wav> [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adp/adp.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: level_timing <input.wav> [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::FILE* file = std::fopen(argv[1], "rb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<std::int16_t> samples;
  unsigned char pair[2];
  std::fseek(file, 44, SEEK_SET);  // the canonical header that makesound writes
  while (std::fread(pair, 1, 2, file) == 2) samples.push_back(static_cast<std::int16_t>(pair[0] | (pair[1] << 8)));
  std::fclose(file);
  for (const adp::SearchLevel level : {adp::SearchLevel::fast, adp::SearchLevel::normal, adp::SearchLevel::best}) {
    double fastest = 1e9;
    std::string snr;
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const adp::Comparison comparison = adp::encode_from_start(samples, level, 1).decoded;
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      fastest = std::min(fastest, took.count());
      snr = comparison.snr_text();
    }
    std::printf("%s %.4f %zu %s\n", std::string(adp::level_name(level)).c_str(), fastest, samples.size(), snr.c_str());
  }
  return 0;
}
