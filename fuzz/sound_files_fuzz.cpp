// Fuzzes the reading of sound files as adptool encode reads them, every
// format libsndfile takes: the bytes as a file, and as a stream through a
// pipe is read (a copy whose streamed WAV lengths are mended). Whatever the
// bytes, a file is read or refused with a reason: never a crash, a hang,
// a leak or a read out of bounds.
#include <cstdint>

#include "audio/mono_signal.hpp"
#include "bytes_file.hpp"
#include "require.hpp"
#include "streamed_wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the way in and the options.
  const std::uint8_t choice = data[0];
  const BytesFile file(data + 1, size - 1);
  if (choice & 1) audio::mend_streamed_wav_lengths(file.descriptor());
  audio::LoadOptions options;
  options.salvage = (choice & 2) != 0;
  options.gain_db = (choice & 4) ? -6 : 0;
  try {
    if (choice & 8) {
      const audio::StereoSignal signal = audio::load_stereo(file.path(), options);
      require(signal.first.size() == signal.second.size(), "both channels as long");
    } else {
      const audio::MonoSignal signal = audio::load_mono(file.path(), options);
      require(!signal.samples.empty(), "a read signal has samples");
    }
  } catch (const audio::LoadError&) {
    // refused, with a reason
  }
  return 0;
}
