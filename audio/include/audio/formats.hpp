// Which file names are sound files libsndfile reads, by their extension.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace audio {

// `extension` without its dot, in any case: "wav", "FLAC", "mp3"...
bool is_sound_extension(std::string_view extension);

// All of them, in lower case.
const std::set<std::string>& sound_extensions();

}  // namespace audio
