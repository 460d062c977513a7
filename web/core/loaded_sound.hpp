// A sound file as a worker read it, kept in the module's memory until the
// script frees it (or a search takes its samples).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/mono_signal.hpp"

struct LoadedSound {
  audio::SourceInfo source;
  audio::Mended mended;
  std::vector<std::int16_t> first, second;  // second: empty for a mono reading
  std::string error;                        // empty when it was read
  bool unrecognised = false;                // a format libsndfile does not know: the browser may
};
