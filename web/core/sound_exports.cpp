// Sound files as the page's workers read them: by adptool's own code
// (libsndfile, the mix, the gain, libsoxr's resampling, the rounding), from
// a file the worker has mounted, so that the page encodes the very samples
// adptool encodes. Built with exception handling: the reading reports what
// it cannot read by throwing.
#include <emscripten/emscripten.h>
#include <sndfile.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "audio/formats.hpp"
#include "audio/mono_signal.hpp"
#include "loaded_sound.hpp"

extern "C" {

// Reads the file at `path` as one channel (0: the mean of all; n: channel n
// alone) or, with `stereo`, as two, with `gain_db` applied; null only when
// not even that answer could be held. The answer is freed with
// adp_sound_free.
EMSCRIPTEN_KEEPALIVE LoadedSound* adp_sound_load(const char* path, int channel, double gain_db, int stereo) {
  LoadedSound* loaded = new (std::nothrow) LoadedSound;
  if (loaded == nullptr) return nullptr;
  try {
    if (stereo) {
      audio::StereoSignal signal = audio::load_stereo(path, {0, gain_db, false});
      loaded->source = signal.source;
      loaded->mended = signal.mended;
      loaded->first = std::move(signal.first);
      loaded->second = std::move(signal.second);
    } else {
      audio::MonoSignal signal = audio::load_mono(path, {channel, gain_db, false});
      loaded->source = signal.source;
      loaded->mended = signal.mended;
      loaded->first = std::move(signal.samples);
    }
  } catch (const audio::LoadError& error) {
    loaded->error = error.what();
    // libsndfile keeps the reason an open failed for the whole process;
    // a worker reads one file at a time.
    loaded->unrecognised = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
  } catch (const std::bad_alloc&) {
    loaded->error = "not enough memory for its sound";
  } catch (const std::exception& error) {
    loaded->error = error.what();
  }
  return loaded;
}

EMSCRIPTEN_KEEPALIVE const char* adp_sound_error(const LoadedSound* loaded) { return loaded->error.c_str(); }
EMSCRIPTEN_KEEPALIVE int adp_sound_unrecognised(const LoadedSound* loaded) { return loaded->unrecognised ? 1 : 0; }
// Channel 0, or with a stereo reading 1 too; as many samples as the count.
EMSCRIPTEN_KEEPALIVE const std::int16_t* adp_sound_samples(const LoadedSound* loaded, int which) {
  return (which == 0 ? loaded->first : loaded->second).data();
}
EMSCRIPTEN_KEEPALIVE double adp_sound_count(const LoadedSound* loaded) {
  return static_cast<double>(loaded->first.size());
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
