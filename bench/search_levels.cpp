// search_levels: the quality search's levels beside the greedy choice, for
// the README's table. Gains are medians over generated files of the per-file
// SNR difference against greedy from the same start (predictor 0, step
// index 0); speeds are on one thread (five minutes of speech) and on every
// processor (an hour of speech, in memory).
//
//   search_levels [files per kind] [seconds per file] [quick]
//
// `quick` times half a minute instead of five, and leaves out the hour.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adp/encoder.hpp"
#include "adp/search_encoder.hpp"
#include "platform/processors.hpp"
#include "signals.hpp"

namespace {

double snr(const std::vector<std::int16_t>& samples, std::uint64_t error) {
  double signal = 0;
  for (std::size_t k = 1; k < samples.size(); ++k) signal += double(samples[k]) * samples[k];
  return error == 0 ? INFINITY : 10 * std::log10(signal / double(error));
}

adp::SearchStats encode(const std::vector<std::int16_t>& samples, adp::SearchLevel level, unsigned threads,
                        double* seconds = nullptr) {
  std::vector<std::uint8_t> block(adp::data_block_size(samples.size()));
  adp::SearchOptions options;
  options.level = level;
  options.threads = threads;
  const auto start = std::chrono::steady_clock::now();
  const adp::SearchStats stats = adp::search_encode(samples, block, options);
  if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return stats;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 9;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
  const bool quick = argc > 3 && std::string(argv[3]) == "quick";
  const unsigned processors = platform::usable_processors();
  const adp::SearchLevel levels[] = {adp::SearchLevel::fast, adp::SearchLevel::normal, adp::SearchLevel::best};
  const char* names[] = {"greedy (--fast)", "normal (default)", "best (--best)"};
  const signals::Kind kinds[] = {signals::Kind::speech, signals::Kind::music};
  double gain[3][2] = {};
  for (int k = 0; k < 2; ++k) {
    std::vector<double> per_level[3];
    for (int f = 0; f < files; ++f) {
      const auto samples = signals::generate(kinds[k], static_cast<std::size_t>(seconds * 22050) + 1,
                                             static_cast<std::uint32_t>(100 + f));
      const double greedy = snr(samples, encode(samples, adp::SearchLevel::fast, processors).squared_error);
      for (int l = 0; l < 3; ++l)
        per_level[l].push_back(snr(samples, encode(samples, levels[l], processors).squared_error) - greedy);
    }
    for (int l = 0; l < 3; ++l) gain[l][k] = median(per_level[l]);
  }
  const auto five_minutes = signals::generate(signals::Kind::speech, 22050 * (quick ? 30 : 300) + 1, 1);
  const auto hour = signals::generate(signals::Kind::speech, quick ? 0 : 22050 * 3600 + 1, 2);
  std::printf("%d files of %.0f s per kind, %u processors\n", files, seconds, processors);
  std::printf("| level | gain, speech | gain, music-like | one thread | %u threads | the hour, %u threads |\n",
              processors, processors);
  std::printf("|---|---|---|---|---|---|\n");
  for (int l = 0; l < 3; ++l) {
    double one = 0, all = 0, whole = 0;
    encode(five_minutes, levels[l], 1, &one);
    encode(five_minutes, levels[l], processors, &all);
    if (!quick && levels[l] != adp::SearchLevel::best) encode(hour, levels[l], processors, &whole);
    const double n = static_cast<double>(five_minutes.size());
    char hour_text[64] = "(not run: hours)";
    if (whole > 0) std::snprintf(hour_text, sizeof hour_text, "%.2f s", whole);
    std::printf("| %s | %+.2f dB | %+.2f dB | %.2f M samples/s | %.1f M samples/s | %s |\n", names[l], gain[l][0],
                gain[l][1], n / one / 1e6, n / all / 1e6, hour_text);
  }
  return 0;
}
