#include "audio/formats.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace audio {

namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// libsndfile's own list, and the other names its formats go by. Raw PCM is
// left out: it cannot be read without being told its layout.
std::set<std::string> find_sound_extensions() {
  std::set<std::string> extensions = {"aif", "aifc", "wave", "ogg",  "oga", "opus", "mp1", "mp2", "mp3",
                                      "m1a", "snd",  "bwf",  "8svx", "svx", "iff",  "w64", "voc", "caf"};
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0) continue;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW || info.extension == nullptr) continue;
    extensions.insert(lower(info.extension));
  }
  return extensions;
}

}  // namespace

const std::set<std::string>& sound_extensions() {
  static const std::set<std::string> extensions = find_sound_extensions();
  return extensions;
}

bool is_sound_extension(std::string_view extension) { return sound_extensions().count(lower(extension)) != 0; }

}  // namespace audio
