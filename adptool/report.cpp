#include "report.hpp"

#include <cstdio>

#include "platform/shown_names.hpp"

namespace adptool {

std::string source_text(const audio::SourceInfo& source) {
  return std::to_string(source.sample_rate) + " Hz, " + std::to_string(source.channels) +
         (source.channels == 1 ? " channel, " : " channels, ") + source.format;
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

// The clipped count is given even at 0, the other parts only where they apply: "0 clipped, 1
// invalid sample".
std::string mended_text(const audio::Mended& mended) {
  std::string text = std::to_string(mended.clipped) + " clipped";
  if (mended.invalid > 0) {
    text += ", " + std::to_string(mended.invalid) + (mended.invalid == 1 ? " invalid sample" : " invalid samples");
  }
  if (!mended.damage.empty()) text += ", " + mended.damage + ", salvaged";
  return text;
}

std::string json_fields(double seconds, const audio::SourceInfo* source, const audio::Mended* mended,
                        const std::vector<const adp::Comparison*>& snr, const char* layout) {
  char text[256];
  std::snprintf(text, sizeof text, "\"duration\":%.3f", seconds);
  std::string fields = text;
  if (source != nullptr) {
    fields.append(",\"source\":{\"rate\":").append(std::to_string(source->sample_rate));
    fields.append(",\"channels\":").append(std::to_string(source->channels)).append(",");
    fields.append(platform::json_name_fields(source->format, "format")).append("}");
  }
  if (mended != nullptr) {
    fields.append(",\"clipped\":").append(std::to_string(mended->clipped));
    fields.append(",\"invalid_samples\":").append(std::to_string(mended->invalid));
    if (!mended->damage.empty()) fields.append(",").append(platform::json_name_fields(mended->damage, "damage"));
  }
  if (!snr.empty()) {
    // A number each, with the line's one decimal; an infinite one is null,
    // and "snr_infinite" says which way ("inf" without error, "-inf" for
    // error over silence).
    std::string snrs, infinite, peaks;
    bool any_infinite = false;
    for (const adp::Comparison* comparison : snr) {
      const std::string value = comparison->snr_text();
      const bool finite = value != "inf" && value != "-inf";
      any_infinite = any_infinite || !finite;
      snrs.append(snrs.empty() ? "" : ",").append(finite ? value : "null");
      infinite.append(infinite.empty() ? "" : ",").append(finite ? "null" : "\"" + value + "\"");
      peaks.append(peaks.empty() ? "" : ",").append(std::to_string(comparison->peak_error()));
    }
    const bool list = snr.size() > 1;
    const auto listed = [&](const std::string& values) { return list ? "[" + values + "]" : values; };
    fields.append(",\"snr\":").append(listed(snrs));
    if (any_infinite) fields.append(",\"snr_infinite\":").append(listed(infinite));
    fields.append(",\"peak_error\":").append(listed(peaks));
  }
  return fields.append(",\"layout\":\"").append(layout).append("\"");
}

// Measured: an 8 kHz beep at -6 dBFS decodes at 8.2 dB, with --gain -6 at
// 18.5 dB: the step cannot follow loud treble, and less of it helps.
std::string low_snr_hint(double snr_db, double seconds) {
  // A placeholder of a few samples says nothing of the sound.
  if (!(snr_db < 12) || seconds < 0.1) return "";
  return " (low: loud high frequencies usually cause it, and --gain -6 often helps)";
}

}  // namespace adptool
