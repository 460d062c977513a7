// The pieces of the per-file lines.
#pragma once

#include <string>
#include <vector>

#include "adp/adp.hpp"

#include "audio/mono_signal.hpp"

namespace adptool {

// "44100 Hz, 2 channels, WAV (Microsoft), Signed 16 bit PCM"
std::string source_text(const audio::SourceInfo& source);
// "3.25 s"
std::string seconds_text(double seconds);
// "12 clipped", and ", 3 invalid samples" where there were any.
std::string mended_text(const audio::Mended& mended);
// The JSON members of a result: "duration":1.500, the source's facts and
// the mending's counts (encode), "snr" (numbers, a list for stereo) and
// "peak_error", "layout". The schema is in docs/adptool.md.
std::string json_fields(double seconds, const audio::SourceInfo* source, const audio::Mended* mended,
                        const std::vector<const adp::Comparison*>& snr, const char* layout);

// Under 12 dB, what usually causes it and what often helps; else, or for a
// sound under a tenth of a second, nothing.
std::string low_snr_hint(double snr_db, double seconds);

}  // namespace adptool
