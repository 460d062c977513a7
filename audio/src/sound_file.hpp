// A sound file opened with libsndfile, read as interleaved float frames.
#pragma once

#ifdef _WIN32
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1  // sf_wchar_open
#endif
#include <sndfile.h>

#include <cstdint>
#include <memory>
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

  // 16-bit PCM stored as it is (not FLAC), so that a part read after a
  // seek holds the samples the whole file read in order holds there.
  bool plain_sixteen_bit_pcm() const { return plain_sixteen_bit_pcm_; }
  // Another handle on the same open file, with a position of its own, for
  // reading another part of it on another thread; null where the system
  // gives none (only Linux does, through /proc/self/fd) or it is not the
  // same sound. Throws LoadError where a seek fails.
  std::unique_ptr<SoundFile> another_handle() const;
  void seek(std::uint64_t frame);

 private:
  SoundFile() = default;
  // The file behind `descriptor` (standard input's copy, or `path`).
  void open(int descriptor, const std::string& path);

  template <class Sample, class Read>
  std::uint64_t read_with(Sample* frames_out, std::uint64_t frames, Read read);

  SNDFILE* file_ = nullptr;
  int descriptor_ = -1;  // libsndfile's, where it reads through one
  SourceInfo info_;
  bool sixteen_bit_pcm_ = false;
  bool plain_sixteen_bit_pcm_ = false;
};

}  // namespace audio
