// A sound file read a piece at a time, as load_mono and load_stereo read it,
// for a caller that uses the samples as they come: one output channel (the
// mean of the file's, or one of them) or two (the first and the last).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/mono_signal.hpp"

namespace audio {

class SoundFile;
class Resampler;

enum class Outputs { mono, stereo };

class SoundReading {
 public:
  // Opens the file; throws LoadError with the reason it cannot be read as
  // asked (a channel it lacks, too many channels for two outputs).
  SoundReading(const std::string& path, const LoadOptions& options, Outputs outputs);
  SoundReading(const SoundReading&) = delete;
  SoundReading& operator=(const SoundReading&) = delete;
  ~SoundReading();

  const SourceInfo& source() const { return source_; }

  // The samples each output will have where the file tells it: the frames
  // it declares, when it is not resampled. A reading that ends otherwise
  // (a file cut short by less than damage, below) gives a different count.
  std::optional<std::uint64_t> declared_samples() const;

  // Reads the next piece; false once the whole file is read, after which
  // the outputs are complete. A file read short of what it declares by more
  // than 10 ms, or given up on, is damaged: a LoadError then, unless the
  // options salvage it (mended().damage says why).
  bool read_piece();

  std::size_t outputs() const { return outputs_.size(); }
  // Output `o`'s samples so far.
  const std::vector<std::int16_t>& samples(std::size_t o = 0) const { return outputs_[o]; }
  std::vector<std::int16_t> take(std::size_t o = 0) { return std::move(outputs_[o]); }
  const Mended& mended() const { return mended_; }

 private:
  bool read_in_parts();
  void pick(std::uint64_t frames);
  void feed(std::size_t o, const float* samples, std::size_t count);
  void round(std::size_t o, const float* samples, std::size_t count);
  void end();

  LoadOptions options_;
  std::unique_ptr<SoundFile> file_;
  SourceInfo source_;
  float gain_ = 1;
  std::vector<std::unique_ptr<Resampler>> resamplers_;  // null where not resampled
  std::vector<std::vector<std::int16_t>> outputs_;
  std::vector<float> frames_;
  std::vector<std::vector<float>> picked_;
  // A mono 16-bit file at the ADP rate, read for one output without gain:
  // its samples are the output's, read straight into it.
  bool as_it_is_ = false;
  std::uint64_t read_frames_ = 0;
  std::string failure_;  // the decoder's reason, where it gave up
  Mended mended_;
  bool done_ = false;
};

}  // namespace audio
