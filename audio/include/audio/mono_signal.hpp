// Any sound file that libsndfile reads, as the game's decoder wants it: one
// channel at 22050 Hz in 16 bits.
//
// Channels are mixed by their mean in floating point (or one is taken), a
// gain may be applied, any other rate is converted with libsoxr at its very
// high quality, and the result is rounded to 16 bits, with the samples that
// had to be clipped counted. 22050 Hz input is not resampled. The file is
// read a piece at a time: only the result is held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "adp/adp.hpp"

namespace audio {

struct LoadOptions {
  int channel = 0;       // 0: the mean of all channels; n: channel n alone, from 1
  double gain_db = 0;    // applied before rounding
  bool salvage = false;  // of a damaged file, what could be read (else a LoadError)
  // Told, once the file's header is read and before the signal takes its
  // memory, how many bytes the 22050 Hz signal will hold: a batch may wait
  // here for memory to be free.
  std::function<void(std::uint64_t bytes)> before_holding;
  // Told after each piece how many seconds of the file it held.
  std::function<void(double seconds)> on_read;
  // Threads a long file read as it is (see SoundReading) may be read on.
  unsigned threads = 1;
};

struct SourceInfo {
  int sample_rate = 0;
  int channels = 0;
  std::string format;        // as libsndfile names it, e.g. "WAV (Microsoft), Signed 16 bit PCM"
  std::uint64_t frames = 0;  // as the file declares it; 0 where it does not know
  bool length_known = true;  // false for a file cut short (an Ogg file's last page lost); a pipe may not know
  std::uint64_t bytes = 0;   // the file's size; 0 where it is not known
};

// What the reading had to mend: samples beyond the 16-bit range clipped,
// and samples that were no numbers at all (NaN, infinities, in a float file)
// replaced before any filter could spread them: NaN by silence, an infinity
// by full scale.
struct Mended {
  std::uint64_t clipped = 0;
  std::uint64_t invalid = 0;
  // What was wrong with a damaged file that was salvaged: "damaged: 5.00 of
  // 10.00 s could be read"; empty for a whole one.
  std::string damage;
};

struct MonoSignal {
  SourceInfo source;
  std::vector<std::int16_t> samples;
  Mended mended;
};

// What could not be read, converted or held, in the library's words.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

MonoSignal load_mono(const std::string& path, const LoadOptions& options = {});

struct StereoSignal {
  SourceInfo source;
  std::vector<std::int16_t> first, second;
  Mended mended;
};

// The two channels, each on its own: a mono file gives both the same
// samples; a file of more channels is refused. The gain applies; the
// channel option does not.
StereoSignal load_stereo(const std::string& path, const LoadOptions& options = {});

}  // namespace audio
