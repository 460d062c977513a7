// The pieces of the per-file lines.
#pragma once

#include <string>

#include "audio/mono_signal.hpp"

namespace adptool {

// "44100 Hz, 2 channels, WAV (Microsoft), Signed 16 bit PCM"
std::string source_text(const audio::SourceInfo& source);
// "3.25 s"
std::string seconds_text(double seconds);

}  // namespace adptool
