/*
 * Formats the figures of one file, either as short phrases for the text line or as JSON members.
 * The functions keep no state and return strings for the caller to join; the JSON members come
 * without braces or a leading comma.
 */
#include "report.hpp"

#include <cstdio>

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

// A null `mended` leaves its members out, and an empty `snr` leaves out both comparison members.
// The pointers in `snr` must not be null. `damage` and `layout` go in unescaped, so they must hold
// nothing that JSON would need escaped.
std::string json_fields(double seconds, const audio::Mended* mended, const std::vector<const adp::Comparison*>& snr,
                        const char* layout) {
  char text[256];
  std::snprintf(text, sizeof text, "\"duration\":%.3f", seconds);
  std::string fields = text;
  if (mended != nullptr) {
    fields.append(",\"clipped\":").append(std::to_string(mended->clipped));
    fields.append(",\"invalid_samples\":").append(std::to_string(mended->invalid));
    if (!mended->damage.empty()) fields.append(",\"damage\":\"").append(mended->damage).append("\"");
  }
  if (!snr.empty()) {
    std::string snrs, peaks;
    for (const adp::Comparison* comparison : snr) {
      snrs.append(snrs.empty() ? "\"" : ",\"").append(comparison->snr_text()).append("\"");
      peaks.append(peaks.empty() ? "" : ",").append(std::to_string(comparison->peak_error()));
    }
    // One comparison gives a bare value, "snr":"24.3"; two give lists in the same order,
    // "snr":["24.3","23.9"] beside "peak_error":[310,295].
    const bool list = snr.size() > 1;
    fields.append(",\"snr\":").append(list ? "[" : "").append(snrs).append(list ? "]" : "");
    fields.append(",\"peak_error\":").append(list ? "[" : "").append(peaks).append(list ? "]" : "");
  }
  return fields.append(",\"layout\":\"").append(layout).append("\"");
}

// Measured: an 8 kHz beep at -6 dBFS decodes at 8.2 dB, with --gain -6 at
// 18.5 dB: the step cannot follow loud treble, and less of it helps.
std::string low_snr_hint(double snr_db) {
  // Written as a negation so that NaN, which compares false, gets no hint either.
  if (!(snr_db < 12)) return "";
  return " (low: loud high frequencies usually cause it, and --gain -6 often helps)";
}

}  // namespace adptool
