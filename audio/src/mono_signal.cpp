#include "audio/mono_signal.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <span>

#include "audio/sample_rules.hpp"
#include "resampler.hpp"
#include "sound_file.hpp"

namespace audio {

namespace {

constexpr std::uint64_t piece_frames = 1 << 14;

// Rounds to 16 bits, counting what had to be clipped.
class Rounder {
 public:
  Rounder(std::vector<std::int16_t>& out, std::uint64_t& clipped) : out_(out), clipped_(clipped) {}
  void operator()(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const SixteenBits rounded = to_sixteen_bits(samples[i]);
      clipped_ += rounded.clipped;
      out_.push_back(rounded.value);
    }
  }

 private:
  std::vector<std::int16_t>& out_;
  std::uint64_t& clipped_;
};

// Reads the file a piece at a time; `pick(frame, out)` makes each output
// channel's sample of a frame, and each output channel is resampled and
// rounded on its own.
template <class Pick>
SourceInfo load(SoundFile& file, const LoadOptions& options, std::vector<std::vector<std::int16_t>*> outputs,
                Mended& mended, Pick pick) {
  const SourceInfo source = file.info();
  const int channels = source.channels;
  const bool resample = source.sample_rate != adp::sample_rate;
  // The length is known up front for most formats (and plausible for the
  // file's size: SoundFile sees to that), so that the signal need not grow
  // on the way; where it is not known, it grows as the pieces come.
  const double ratio = static_cast<double>(adp::sample_rate) / source.sample_rate;
  try {
    for (auto* out : outputs) out->reserve(static_cast<std::size_t>(static_cast<double>(source.frames) * ratio) + 64);
  } catch (const std::exception&) {
    throw LoadError("not enough memory for its sound");
  }
  const float gain = static_cast<float>(std::pow(10.0, options.gain_db / 20.0));
  std::vector<std::optional<Resampler>> resamplers(outputs.size());
  std::vector<Rounder> rounders;
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    if (resample) resamplers[o].emplace(source.sample_rate);
    rounders.emplace_back(*outputs[o], mended.clipped);
  }
  std::vector<float> frames(piece_frames * static_cast<std::size_t>(channels));
  std::vector<std::vector<float>> picked(outputs.size(), std::vector<float>(piece_frames));
  float values[2];
  std::uint64_t read_frames = 0;
  std::string failure;  // the decoder's reason, where it gave up
  for (;;) {
    std::uint64_t got = 0;
    try {
      got = file.read(frames.data(), piece_frames);
    } catch (const LoadError& error) {
      failure = error.what();
    }
    read_frames += got;
    for (float& value : std::span(frames).first(got * static_cast<std::size_t>(channels))) {
      if (std::isfinite(value)) continue;
      ++mended.invalid;
      value = std::isnan(value) ? 0.0f : value > 0 ? 1.0f : -1.0f;
    }
    for (std::uint64_t f = 0; f < got; ++f) {
      pick(&frames[f * static_cast<std::size_t>(channels)], values);
      for (std::size_t o = 0; o < outputs.size(); ++o) picked[o][f] = values[o] * gain;
    }
    if (got == 0) break;
    for (std::size_t o = 0; o < outputs.size(); ++o) {
      if (resamplers[o]) {
        resamplers[o]->process(picked[o].data(), got, rounders[o]);
      } else {
        rounders[o](picked[o].data(), got);
      }
    }
    if (got < piece_frames) break;
  }
  // Short of what the file declares by more than 10 ms, or with no length
  // at all (an Ogg stream that lost its end), or given up on: damaged.
  const double seconds = static_cast<double>(read_frames) / source.sample_rate;
  const double declared = static_cast<double>(source.frames) / source.sample_rate;
  char damage[160] = "";
  if (!failure.empty()) {
    std::snprintf(damage, sizeof damage, "damaged: %.2f s could be read (%s)", seconds, failure.c_str());
  } else if (!source.length_known) {
    std::snprintf(damage, sizeof damage, "damaged: cut short, %.2f s could be read", seconds);
  } else if (read_frames + static_cast<std::uint64_t>(source.sample_rate) / 100 < source.frames) {
    std::snprintf(damage, sizeof damage, "damaged: %.2f of %.2f s could be read", seconds, declared);
  }
  if (*damage != '\0' && !options.salvage) throw LoadError(damage);
  mended.damage = damage;
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    if (resamplers[o]) resamplers[o]->process(nullptr, 0, rounders[o]);
  }
  if (outputs[0]->empty()) throw LoadError("has no audio");
  return source;
}

}  // namespace

MonoSignal load_mono(const std::string& path, const LoadOptions& options) {
  SoundFile file(path);
  MonoSignal signal;
  const int channels = file.info().channels;
  if (options.channel < 0 || options.channel > channels) {
    throw LoadError("has no channel " + std::to_string(options.channel) + " (it has " + std::to_string(channels) + ")");
  }
  signal.source = load(file, options, {&signal.samples}, signal.mended, [&](const float* frame, float* out) {
    out[0] = options.channel > 0 ? frame[options.channel - 1] : mean_of_channels(frame, channels);
  });
  return signal;
}

StereoSignal load_stereo(const std::string& path, const LoadOptions& options) {
  SoundFile file(path);
  StereoSignal signal;
  const int channels = file.info().channels;
  if (channels > 2) throw LoadError("has " + std::to_string(channels) + " channels; a stereo ADP file holds two");
  signal.source =
      load(file, options, {&signal.first, &signal.second}, signal.mended, [&](const float* frame, float* out) {
        out[0] = frame[0];
        out[1] = frame[channels - 1];
      });
  return signal;
}

}  // namespace audio
