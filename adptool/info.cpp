#include "info.hpp"

#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "adp/decoder.hpp"
#include "adp/format.hpp"
#include "adp/layout_guess.hpp"
#include "adp_file.hpp"
#include "names.hpp"

namespace adptool {

namespace {

// Decibels below full scale, "-inf" for silence.
std::string dbfs(double level) {
  if (level <= 0) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", 20 * std::log10(level / 32768.0));
  return text;
}

}  // namespace

JobOutcome info_job(const Job& job, unsigned threads, bool json) {
  const std::string& path = job.input;
  const decoding::WholeFile file = read_adp_file(path);
  const std::span<const std::uint8_t> bytes = file.span();
  const std::uint64_t data = bytes.size() - adp::header_size;
  const std::uint32_t stated = adp::length_field(bytes.data());
  std::vector<std::int16_t> mono(adp::mono_sample_count(data));
  adp::decode_mono({bytes.data() + adp::header_size, data}, mono, threads);
  int peak = 0;
  double squares = 0;
  for (const std::int16_t s : mono) {
    peak = std::max(peak, std::abs(static_cast<int>(s)));
    squares += static_cast<double>(s) * s;
  }
  const double rms = std::sqrt(squares / static_cast<double>(mono.size()));
  // Which layout: the reading whose decoding is the quieter one.
  std::vector<std::int16_t> stereo(2 * adp::stereo_frame_count(data));
  adp::decode_stereo({bytes.data() + adp::header_size, data}, stereo, threads);
  const adp::LayoutGuess guess = adp::guess_layout(mono, stereo);
  const bool is_stereo = guess.stereo;
  const double margin = guess.louder_by;
  const double mono_seconds = static_cast<double>(mono.size()) / adp::sample_rate;
  const double stereo_seconds = static_cast<double>(adp::stereo_frame_count(data)) / adp::sample_rate;
  char numbers[400];
  if (json) {
    std::snprintf(numbers, sizeof numbers,
                  ",\"length_field\":%lu,\"data_bytes\":%llu,\"agree\":%s,\"mono_seconds\":%.3f,"
                  "\"stereo_seconds\":%.3f,\"peak\":%d,\"rms\":%.1f,\"layout\":\"%s\",\"louder_by\":%.2f}",
                  static_cast<unsigned long>(stated), static_cast<unsigned long long>(data),
                  stated == data ? "true" : "false", mono_seconds, stereo_seconds, peak, rms,
                  is_stereo ? "stereo" : "mono", margin);
    std::string line = json_name_fields(path);
    line.insert(line.begin(), '{');
    return {true, line + numbers, {}, mono_seconds};
  }
  std::snprintf(numbers, sizeof numbers,
                ": length field %lu, %llu data bytes (%s); %.2f s as mono, %.2f s as stereo; decoded as mono: "
                "peak %d (%s dBFS), RMS %.1f (%s dBFS); most likely %s (read as %s it is %.1fx louder)",
                static_cast<unsigned long>(stated), static_cast<unsigned long long>(data),
                stated == data ? "they agree" : "they disagree", mono_seconds, stereo_seconds, peak, dbfs(peak).c_str(),
                rms, dbfs(rms).c_str(), is_stereo ? "stereo" : "mono", is_stereo ? "mono" : "stereo", margin);
  return {true, job.shown_input + numbers, {}, mono_seconds};
}

}  // namespace adptool
