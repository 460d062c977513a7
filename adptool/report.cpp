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

}  // namespace adptool
