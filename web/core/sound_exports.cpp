// Sound files as the page's workers read them: by adptool's own code
// (libsndfile, the mix, the gain, libsoxr's resampling, the rounding), from
// a file the worker has mounted, a few pieces at a time, so that the page
// encodes the very samples adptool encodes. Built with exception handling:
// the reading reports what it cannot read by throwing.
#include <emscripten/emscripten.h>
#include <sndfile.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "audio/formats.hpp"
#include "audio/mono_signal.hpp"
#include "loaded_sound.hpp"

namespace {

// What could not be read, in the words the page shows.
void failed(LoadedSound& loaded, const std::exception& error) {
  loaded.reading.reset();
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    loaded.error = "not enough memory for its sound";
  } else {
    loaded.error = error.what();
  }
}

}  // namespace

extern "C" {

// Opens the file at `path` to be read as one channel (0: the mean of all; n:
// channel n alone) or, with `stereo`, as two, with `gain_db` applied; null
// only when not even that answer could be held. The answer is freed with
// adp_sound_free; adp_sound_error tells whether it opened.
EMSCRIPTEN_KEEPALIVE LoadedSound* adp_sound_open(const char* path, int channel, double gain_db, int stereo) {
  LoadedSound* loaded = new (std::nothrow) LoadedSound;
  if (loaded == nullptr) return nullptr;
  try {
    loaded->reading = std::make_unique<audio::SoundReading>(path, audio::LoadOptions{channel, gain_db, false, {}, {}},
                                                            stereo ? audio::Outputs::stereo : audio::Outputs::mono);
    loaded->source = loaded->reading->source();
  } catch (const audio::LoadError& error) {
    failed(*loaded, error);
    // libsndfile keeps the reason an open failed for the whole process;
    // a worker reads one file at a time.
    loaded->unrecognised = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
  } catch (const std::exception& error) {
    failed(*loaded, error);
  }
  return loaded;
}

// Reads up to `pieces` more pieces of an opened file: 1 while there is more
// to read, 0 once it is all read, -1 when it could not be (adp_sound_error).
EMSCRIPTEN_KEEPALIVE int adp_sound_read(LoadedSound* loaded, int pieces) {
  if (!loaded->error.empty()) return -1;
  if (!loaded->reading) return 0;
  try {
    for (int p = 0; p < pieces; ++p) {
      if (loaded->reading->read_piece()) continue;
      loaded->mended = loaded->reading->mended();
      loaded->first = loaded->reading->take(0);
      if (loaded->reading->outputs() == 2) loaded->second = loaded->reading->take(1);
      loaded->reading.reset();
      return 0;
    }
    return 1;
  } catch (const std::exception& error) {
    failed(*loaded, error);
    return -1;
  }
}

// The samples the reading will give where the file declares them for sure
// (see SoundReading::declared_samples), else -1.
EMSCRIPTEN_KEEPALIVE double adp_sound_declared(const LoadedSound* loaded) {
  if (!loaded->reading) return -1;
  const std::optional<std::uint64_t> declared = loaded->reading->declared_samples();
  return declared ? static_cast<double>(*declared) : -1;
}

EMSCRIPTEN_KEEPALIVE const char* adp_sound_error(const LoadedSound* loaded) { return loaded->error.c_str(); }
EMSCRIPTEN_KEEPALIVE int adp_sound_unrecognised(const LoadedSound* loaded) { return loaded->unrecognised ? 1 : 0; }
// Channel 0, or with a stereo reading 1 too; as many samples as the count.
// As far as they are read: the pointer is taken again after every read.
EMSCRIPTEN_KEEPALIVE const std::int16_t* adp_sound_samples(const LoadedSound* loaded, int which) {
  return loaded->samples(static_cast<std::size_t>(which)).data();
}
EMSCRIPTEN_KEEPALIVE double adp_sound_count(const LoadedSound* loaded) {
  return static_cast<double>(loaded->samples().size());
}
EMSCRIPTEN_KEEPALIVE int adp_sound_rate(const LoadedSound* loaded) { return loaded->source.sample_rate; }
EMSCRIPTEN_KEEPALIVE int adp_sound_channels(const LoadedSound* loaded) { return loaded->source.channels; }
EMSCRIPTEN_KEEPALIVE const char* adp_sound_format(const LoadedSound* loaded) { return loaded->source.format.c_str(); }
EMSCRIPTEN_KEEPALIVE double adp_sound_clipped(const LoadedSound* loaded) {
  return static_cast<double>(loaded->mended.clipped);
}
EMSCRIPTEN_KEEPALIVE double adp_sound_invalid(const LoadedSound* loaded) {
  return static_cast<double>(loaded->mended.invalid);
}
EMSCRIPTEN_KEEPALIVE void adp_sound_free(LoadedSound* loaded) { delete loaded; }

// The extensions of the files a walked folder's encoding takes, as adptool's
// walk takes them: "aif,aifc,aiff,...".
EMSCRIPTEN_KEEPALIVE const char* adp_sound_extensions() {
  static const std::string list = [] {
    std::string joined;
    for (const std::string& extension : audio::sound_extensions()) joined += (joined.empty() ? "" : ",") + extension;
    return joined;
  }();
  return list.c_str();
}

}  // extern "C"
