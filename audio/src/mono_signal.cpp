/*
 * Loads a whole sound file at once: each loader drives a SoundReading to its end, then takes the
 * finished samples.
 */
#include "audio/mono_signal.hpp"

#include "audio/sound_reading.hpp"

namespace audio {

namespace {

// The last samples are stored and the resampler flushed before read_piece returns false.
void read_whole(SoundReading& reading) {
  while (reading.read_piece()) {
  }
}

}  // namespace

MonoSignal load_mono(const std::string& path, const LoadOptions& options) {
  SoundReading reading(path, options, Outputs::mono);
  read_whole(reading);
  return {reading.source(), reading.take(), reading.mended()};
}

StereoSignal load_stereo(const std::string& path, const LoadOptions& options) {
  SoundReading reading(path, options, Outputs::stereo);
  read_whole(reading);
  return {reading.source(), reading.take(0), reading.take(1), reading.mended()};
}

}  // namespace audio
