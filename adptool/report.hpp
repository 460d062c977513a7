// The pieces of the per-file lines.
#pragma once

#include <string>

#include "audio/mono_signal.hpp"

namespace adptool {

// "44100 Hz, 2 channels, WAV (Microsoft), Signed 16 bit PCM"
std::string source_text(const audio::SourceInfo& source);
// "3.25 s"
std::string seconds_text(double seconds);
// "12 clipped", and ", 3 invalid samples" where there were any.
std::string mended_text(const audio::Mended& mended);
// Under 12 dB, what usually causes it and what often helps; else nothing.
std::string low_snr_hint(double snr_db);

}  // namespace adptool
