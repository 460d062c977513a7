#include "audio/sound_reading.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <span>
#include <system_error>
#include <thread>

#include "audio/sample_rules.hpp"
#include "resampler.hpp"
#include "sound_file.hpp"

namespace audio {

namespace {

constexpr std::uint64_t piece_frames = 1 << 14;
constexpr std::uint64_t as_it_is_piece_frames = 1 << 20;
// A file read as it is from this length on is read in parts on threads,
// none shorter than the second.
constexpr std::uint64_t frames_read_in_parts = std::uint64_t{1} << 21, least_part_frames = std::uint64_t{1} << 19;

// More frames than any real file holds in a byte but FLAC's silence (Opus
// at 6 kbit/s holds 64): beyond this, the signal grows as it is read.
constexpr std::uint64_t reserved_frames_per_byte = 64;

}  // namespace

SoundReading::SoundReading(const std::string& path, const LoadOptions& options, Outputs outputs)
    : options_(options), file_(std::make_unique<SoundFile>(path)), source_(file_->info()) {
  const int channels = source_.channels;
  const std::size_t count = outputs == Outputs::stereo ? 2 : 1;
  if (outputs == Outputs::mono && (options.channel < 0 || options.channel > channels)) {
    throw LoadError("has no channel " + std::to_string(options.channel) + " (it has " + std::to_string(channels) + ")");
  }
  if (outputs == Outputs::stereo && channels > 2) {
    throw LoadError("has " + std::to_string(channels) + " channels; a stereo ADP file holds two");
  }
  const bool resample = source_.sample_rate != adp::sample_rate;
  // The length is known up front for most formats, so that the signal need
  // not grow on the way; where it is not known, it grows as the pieces come.
  // A declared length is taken only as far as the file's bytes could hold
  // it: a small file that claims a day of sound gets the memory for what it
  // holds, and is then found damaged.
  const double ratio = static_cast<double>(adp::sample_rate) / source_.sample_rate;
  std::uint64_t reserved = source_.frames;
  if (source_.bytes > 0) reserved = std::min(reserved, source_.bytes * reserved_frames_per_byte);
  const auto samples = static_cast<std::size_t>(static_cast<double>(reserved) * ratio) + 64;
  if (options.before_holding) options.before_holding(std::uint64_t{count} * samples * sizeof(std::int16_t));
  try {
    outputs_.resize(count);
    for (auto& out : outputs_) out.reserve(samples);
  } catch (const std::exception&) {
    throw LoadError("not enough memory for its sound");
  }
  gain_ = static_cast<float>(std::pow(10.0, options.gain_db / 20.0));
  for (std::size_t o = 0; o < count; ++o) {
    resamplers_.push_back(resample ? std::make_unique<Resampler>(source_.sample_rate) : nullptr);
  }
  as_it_is_ = count == 1 && channels == 1 && !resample && options.gain_db == 0 && file_->sixteen_bit_pcm();
  if (as_it_is_) return;
  frames_.resize(piece_frames * static_cast<std::size_t>(channels));
  picked_.assign(count, std::vector<float>(piece_frames));
}

SoundReading::~SoundReading() = default;

std::optional<std::uint64_t> SoundReading::declared_samples() const {
  if (source_.sample_rate != adp::sample_rate || !source_.length_known || source_.frames == 0) return std::nullopt;
  return source_.frames;
}

bool SoundReading::read_piece() {
  if (done_) return false;
  std::uint64_t got = 0, wanted = piece_frames;
  std::vector<std::int16_t>& first = outputs_[0];
  const std::size_t had = first.size();
  if (as_it_is_ && had == 0 && read_frames_ == 0 && read_in_parts()) {
    if (options_.on_read) options_.on_read(static_cast<double>(read_frames_) / source_.sample_rate);
    return true;
  }
  try {
    if (as_it_is_) {
      // Straight into the signal, in long pieces: a read each 32 KiB made
      // an hour's 159 MB five thousand system calls. Within the room
      // reserved for the file's length, so that its end does not grow the
      // samples to twice that.
      wanted = as_it_is_piece_frames;
      if (first.capacity() > had) wanted = std::min<std::uint64_t>(wanted, first.capacity() - had);
      first.resize(had + wanted);
      got = file_->read(first.data() + had, wanted);
    } else {
      got = file_->read(frames_.data(), piece_frames);
    }
  } catch (const LoadError& error) {
    failure_ = error.what();
  }
  read_frames_ += got;
  if (options_.on_read && got > 0) options_.on_read(static_cast<double>(got) / source_.sample_rate);
  if (as_it_is_) {
    first.resize(had + got);
  } else if (got > 0) {
    const int channels = source_.channels;
    for (float& value : std::span(frames_).first(got * static_cast<std::size_t>(channels))) {
      if (std::isfinite(value)) continue;
      ++mended_.invalid;
      value = std::isnan(value) ? 0.0f : value > 0 ? 1.0f : -1.0f;
    }
    pick(got);
    for (std::size_t o = 0; o < outputs_.size(); ++o) feed(o, picked_[o].data(), got);
  }
  if (got == wanted) return true;
  done_ = true;
  end();
  return false;
}

// A long file read as it is, its declared length in as many parts as there
// are threads, each through a handle of its own: the copy from the system
// is most of reading it, and one thread copied an hour in 0.03 s, as long as
// encoding it. Where any part comes out short or fails (a file cut short,
// damage), nothing of it is kept and the file is read in order, which says
// how much could be read.
bool SoundReading::read_in_parts() {
  const std::uint64_t frames = source_.frames;
  std::vector<std::int16_t>& signal = outputs_[0];
  if (options_.threads < 2 || !source_.length_known || frames < frames_read_in_parts || frames > signal.capacity() ||
      !file_->plain_sixteen_bit_pcm()) {
    return false;
  }
  const auto parts = static_cast<std::size_t>(std::min<std::uint64_t>(options_.threads, frames / least_part_frames));
  std::vector<std::unique_ptr<SoundFile>> handles;
  for (std::size_t p = 1; p < parts; ++p) {
    handles.push_back(file_->another_handle());
    if (!handles.back()) return false;
  }
  signal.resize(frames);
  std::atomic<bool> whole{true};
  const auto read_part = [&](std::size_t p) {
    const std::uint64_t begin = frames * p / parts, end = frames * (p + 1) / parts;
    try {
      SoundFile& handle = p == 0 ? *file_ : *handles[p - 1];
      if (p > 0) handle.seek(begin);
      if (handle.read(signal.data() + begin, end - begin) != end - begin) whole = false;
    } catch (const LoadError&) {
      whole = false;
    }
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t p = 1; p < parts; ++p) threads.emplace_back(read_part, p);
  } catch (const std::system_error&) {
    whole = false;  // no thread to be had: read in order
  }
  if (whole) read_part(0);
  for (std::thread& thread : threads) thread.join();
  try {
    if (whole) file_->seek(frames);
  } catch (const LoadError&) {
    whole = false;
  }
  if (!whole) {
    signal.clear();
    file_->seek(0);
    return false;
  }
  read_frames_ = frames;
  return true;
}

// Each output's sample of a frame: one output is the mean of the channels
// or the one asked for; two are the first channel and the last.
void SoundReading::pick(std::uint64_t frames) {
  const auto channels = static_cast<std::size_t>(source_.channels);
  const bool stereo = outputs_.size() == 2;
  for (std::uint64_t f = 0; f < frames; ++f) {
    const float* frame = &frames_[f * channels];
    if (stereo) {
      picked_[0][f] = frame[0] * gain_;
      picked_[1][f] = frame[channels - 1] * gain_;
    } else {
      const float value =
          options_.channel > 0 ? frame[options_.channel - 1] : mean_of_channels(frame, static_cast<int>(channels));
      picked_[0][f] = value * gain_;
    }
  }
}

// Output `o`'s next samples, resampled where the file is not at the ADP
// rate; null samples flush the resampler.
void SoundReading::feed(std::size_t o, const float* samples, std::size_t count) {
  if (resamplers_[o]) {
    resamplers_[o]->process(samples, count, [&](const float* out, std::size_t made) { round(o, out, made); });
  } else if (samples != nullptr) {
    round(o, samples, count);
  }
}

// Rounds to 16 bits, counting what had to be clipped.
void SoundReading::round(std::size_t o, const float* samples, std::size_t count) {
  std::vector<std::int16_t>& out = outputs_[o];
  for (std::size_t i = 0; i < count; ++i) {
    const SixteenBits rounded = to_sixteen_bits(samples[i]);
    mended_.clipped += rounded.clipped;
    out.push_back(rounded.value);
  }
}

void SoundReading::end() {
  // Short of what the file declares by more than 10 ms, or with no length
  // at all (an Ogg stream that lost its end), or given up on: damaged.
  const double seconds = static_cast<double>(read_frames_) / source_.sample_rate;
  const double declared = static_cast<double>(source_.frames) / source_.sample_rate;
  char damage[160] = "";
  if (!failure_.empty()) {
    std::snprintf(damage, sizeof damage, "damaged: %.2f s could be read (%s)", seconds, failure_.c_str());
  } else if (!source_.length_known) {
    std::snprintf(damage, sizeof damage, "damaged: cut short, %.2f s could be read", seconds);
  } else if (read_frames_ + static_cast<std::uint64_t>(source_.sample_rate) / 100 < source_.frames) {
    std::snprintf(damage, sizeof damage, "damaged: %.2f of %.2f s could be read", seconds, declared);
  }
  if (*damage != '\0' && !options_.salvage) throw LoadError(damage);
  mended_.damage = damage;
  for (std::size_t o = 0; o < outputs_.size(); ++o) feed(o, nullptr, 0);
  if (outputs_[0].empty()) throw LoadError("has no audio");
}

}  // namespace audio
