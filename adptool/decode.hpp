// adptool decode: ADP files back to WAV, as adp2wav decodes them.
#pragma once

#include <optional>
#include <string>

#include "run_jobs.hpp"

namespace adptool {

// Without --stereo or --mono the layout is guessed (adp.hpp); an
// undecided file is decoded as mono, with a warning.
struct DecodeSettings {
  bool stereo = false;
  bool mono = false;
  std::optional<std::string> reference;  // with a single input only
};

JobOutcome decode_job(const Job& job, unsigned threads, const DecodeSettings& settings);

// The settings that decide an output's bytes, as text for update.hpp's mark.
std::string decoding_settings(const DecodeSettings& settings);

}  // namespace adptool
