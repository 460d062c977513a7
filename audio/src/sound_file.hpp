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

 private:
  SNDFILE* file_ = nullptr;
  SourceInfo info_;
};

}  // namespace audio
