// adptool encode: any sound file to a mono ADP file that the game's decoder
// plays from its own start state, predictor 0 and step index 0.
#pragma once

#include <string>

#include "run_jobs.hpp"

namespace adptool {

struct EncodeSettings {
  int channel = 0;  // 0: the mean of all channels
  double gain_db = 0;
  bool fast = false;           // the exact greedy choice, as wavsquash makes it
  bool best = false;           // the widest search
  bool shaped = false;         // the search whose noise follows the signal's spectrum
  bool stereo = false;         // a stereo ADP file: one instant a byte
  bool swap_channels = false;  // the first channel in the low nibble instead
  bool salvage = false;        // of a damaged file, encode what could be read
  bool force_layout = false;   // downmix: a file that looks mono too
};

JobOutcome encode_job(const Job& job, unsigned threads, const EncodeSettings& settings);

// The settings that decide an output's bytes, as text for update.hpp's mark:
// of encode, and of downmix.
std::string encoding_settings(const EncodeSettings& settings);
std::string downmix_settings(const EncodeSettings& settings);

// adptool downmix: a stereo ADP file decoded, its channels mixed by their
// mean, and the mix encoded as a mono ADP file.
JobOutcome downmix_job(const Job& job, unsigned threads, const EncodeSettings& settings);

}  // namespace adptool
