// A sound file opened with libsndfile, read as interleaved float frames.
#pragma once

#ifdef _WIN32
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1  // sf_wchar_open
#endif
#include <sndfile.h>

#include <cstdint>
#include <string>

#include "audio/mono_signal.hpp"

namespace audio {

class SoundFile {
 public:
  // Throws LoadError with libsndfile's reason.
  explicit SoundFile(const std::string& path);
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;
  ~SoundFile();

  const SourceInfo& info() const { return info_; }
  // Up to `frames` frames, channels interleaved, full scale at +-1; fewer
  // only at the end. Throws LoadError when the file cannot be decoded.
  std::uint64_t read(float* frames_out, std::uint64_t frames);
  // Whether the file holds 16-bit PCM, whose samples read as 16-bit values
  // are the floats times 32768, exactly.
  bool sixteen_bit_pcm() const { return sixteen_bit_pcm_; }
  // The same as 16-bit values.
  std::uint64_t read(std::int16_t* frames_out, std::uint64_t frames);

 private:
  template <class Sample, class Read>
  std::uint64_t read_with(Sample* frames_out, std::uint64_t frames, Read read);

  SNDFILE* file_ = nullptr;
  SourceInfo info_;
  bool sixteen_bit_pcm_ = false;
};

}  // namespace audio
