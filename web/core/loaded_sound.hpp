// A sound file as a worker reads it, kept in the module's memory until the
// script frees it: opened, then read a few pieces at a time (or at once), so
// that a search may start on the samples already read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/mono_signal.hpp"
#include "audio/sound_reading.hpp"

struct LoadedSound {
  std::unique_ptr<audio::SoundReading> reading;  // until the whole file is read
  audio::SourceInfo source;
  audio::Mended mended;
  std::vector<std::int16_t> first, second;  // once read; second: empty for a mono reading
  std::string error;                        // empty while it reads well
  bool unrecognised = false;                // a format libsndfile does not know: the browser may

  // Channel 0 (or 1 of a stereo reading) as far as it is read.
  std::span<const std::int16_t> samples(std::size_t which = 0) const {
    if (reading) return reading->samples(which);
    return which == 0 ? first : second;
  }
};
