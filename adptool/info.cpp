/*
 * Decodes an ADP file as mono and as stereo in one pass, and puts its sizes, durations, level and
 * likely layout into one line of text or JSON. Each piece goes to the layout evidence as raw
 * bytes, then slice by slice through both decoders. The decoded samples are measured and
 * overwritten by the next slice, so a long file needs no buffer for its whole sound.
 */
#include "info.hpp"

#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "adp/adp.hpp"
#include "adp_file.hpp"
#include "layout.hpp"
#include "platform/shown_names.hpp"

namespace adptool {

namespace {

// Decibels below full scale, "-inf" for silence.
std::string dbfs(double level) {
  if (level <= 0) return "-inf";
  char text[32];
  // Half of full scale, 16384, gives 20 * log10(0.5), shown as "-6.0".
  std::snprintf(text, sizeof text, "%.1f", 20 * std::log10(level / 32768.0));
  return text;
}

}  // namespace

JobOutcome info_job(const Job& job, unsigned threads, bool json) {
  const std::string& path = job.input;
  decoding::AdpInput file;
  open_adp_file(path, file);
  const std::uint64_t data = file.data_size();
  const std::uint32_t stated = file.length_field();
  // Both readings a piece at a time: the mono one's level, and which
  // reading is the quieter one.
  int peak = 0;
  double squares = 0;
  adp::LayoutEvidence evidence;
  std::vector<std::int16_t> mono = {0}, stereo = {0, 0};  // the starting state
  adp::CodecState state{0, 0};
  adp::StereoState states{};
  const auto take = [&] {
    for (const std::int16_t s : mono) {
      // Widened to int first, so that -32768 counts as a peak of 32768.
      peak = std::max(peak, std::abs(static_cast<int>(s)));
      // Summed as double: two samples of -32768 squared already make 2^31, too much for a 32-bit
      // int.
      squares += static_cast<double>(s) * s;
    }
    evidence.add_mono(mono);
    evidence.add_stereo(stereo);
  };
  // The starting zeros go to the evidence before any decoded sample; they leave peak and squares
  // at 0.
  take();
  read_adp_pieces(file, threads, [&](std::uint64_t, std::span<const std::uint8_t> piece) {
    evidence.add_block(piece);
    for (std::size_t at = 0; at < piece.size(); at += decoding::AdpInput::slice_bytes) {
      const auto slice = piece.subspan(at, std::min(decoding::AdpInput::slice_bytes, piece.size() - at));
      // Three bytes make six mono samples, or three stereo instants of two samples each.
      mono.resize(2 * slice.size());
      stereo.resize(2 * slice.size());
      // Both states carry over slices and pieces; a fresh state at each slice would decode the
      // rest wrongly.
      state = adp::decode_mono_continued(slice, mono, state, threads);
      states = adp::decode_stereo_continued(slice, stereo, states, threads);
      take();
    }
  });
  const std::uint64_t mono_count = adp::mono_sample_count(data);
  const double rms = std::sqrt(squares / static_cast<double>(mono_count));
  const adp::LayoutGuess guess = evidence.guess();
  const char* layout = adp::layout_name(guess.layout);
  const double mono_seconds = static_cast<double>(mono_count) / adp::sample_rate;
  const double stereo_seconds = static_cast<double>(adp::stereo_frame_count(data)) / adp::sample_rate;
  char numbers[400];
  if (json) {
    std::snprintf(numbers, sizeof numbers,
                  ",\"length_field\":%lu,\"data_bytes\":%llu,\"agree\":%s,\"mono_seconds\":%.3f,"
                  "\"stereo_seconds\":%.3f,\"peak\":%d,\"rms\":%.1f,\"layout\":\"%s\",\"louder_by\":%.2f}",
                  static_cast<unsigned long>(stated), static_cast<unsigned long long>(data),
                  stated == data ? "true" : "false", mono_seconds, stereo_seconds, peak, rms, layout,
                  guess.other_louder_by);
    std::string line = platform::json_name_fields(path, "input");
    // The name fields come without the opening brace; `numbers` starts with a comma and closes the
    // object.
    line.insert(line.begin(), '{');
    return {true, line + numbers, {}, mono_seconds, {}};
  }
  std::snprintf(numbers, sizeof numbers,
                ": length field %lu, %llu data bytes (%s); %.2f s as mono, %.2f s as stereo; decoded as mono: "
                "peak %d (%s dBFS), RMS %.1f (%s dBFS); %s",
                static_cast<unsigned long>(stated), static_cast<unsigned long long>(data),
                stated == data ? "they agree" : "they disagree", mono_seconds, stereo_seconds, peak, dbfs(peak).c_str(),
                rms, dbfs(rms).c_str(), adp::layout_text(guess).c_str());
  return {true, job.shown_input + numbers, {}, mono_seconds, {}};
}

}  // namespace adptool
