#include "audio/mono_signal.hpp"

#include <cmath>
#include <memory>
#include <optional>

#include "resampler.hpp"
#include "sound_file.hpp"

namespace audio {

namespace {

constexpr std::uint64_t piece_frames = 1 << 14;

// Rounds to 16 bits, full scale at +-1, counting what had to be clipped.
class Rounder {
 public:
  Rounder(std::vector<std::int16_t>& out, std::uint64_t& clipped) : out_(out), clipped_(clipped) {}
  void operator()(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const double value = std::nearbyint(static_cast<double>(samples[i]) * 32768.0);
      if (value > 32767.0 || value < -32768.0) ++clipped_;
      out_.push_back(static_cast<std::int16_t>(value > 32767.0 ? 32767.0 : value < -32768.0 ? -32768.0 : value));
    }
  }

 private:
  std::vector<std::int16_t>& out_;
  std::uint64_t& clipped_;
};

}  // namespace

SourceInfo probe(const std::string& path) { return SoundFile(path).info(); }

MonoSignal load_mono(const std::string& path, const LoadOptions& options) {
  SoundFile file(path);
  MonoSignal signal;
  signal.source = file.info();
  const int channels = signal.source.channels;
  if (options.channel < 0 || options.channel > channels) {
    throw LoadError("has no channel " + std::to_string(options.channel) + " (it has " + std::to_string(channels) + ")");
  }
  const bool resample = signal.source.sample_rate != target_rate;
  // The length is known up front for most formats: no growing on the way.
  const double ratio = static_cast<double>(target_rate) / signal.source.sample_rate;
  try {
    signal.samples.reserve(static_cast<std::size_t>(static_cast<double>(signal.source.frames) * ratio) + 64);
  } catch (const std::exception&) {
    throw LoadError("not enough memory for its sound");
  }
  const float gain = static_cast<float>(std::pow(10.0, options.gain_db / 20.0));
  std::optional<Resampler> resampler;
  if (resample) resampler.emplace(signal.source.sample_rate);
  Rounder round(signal.samples, signal.clipped);

  std::vector<float> frames(piece_frames * static_cast<std::size_t>(channels));
  std::vector<float> mono(piece_frames);
  for (;;) {
    const std::uint64_t got = file.read(frames.data(), piece_frames);
    for (std::uint64_t f = 0; f < got; ++f) {
      const float* frame = &frames[f * static_cast<std::size_t>(channels)];
      float value;
      if (options.channel > 0) {
        value = frame[options.channel - 1];
      } else {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += frame[c];
        value = sum / static_cast<float>(channels);
      }
      mono[f] = value * gain;
    }
    if (got == 0) break;
    if (resampler) {
      resampler->process(mono.data(), got, round);
    } else {
      round(mono.data(), got);
    }
    if (got < piece_frames) break;
  }
  if (resampler) resampler->process(nullptr, 0, round);
  return signal;
}

}  // namespace audio
