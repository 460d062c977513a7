/*
 * Synthesises repeatable test signals and wraps samples as WAV data. A generator is advanced one
 * sample at a time, and its output depends only on the kind, the seed and how many samples were
 * drawn before. Noise, speech and music share one random sequence inside it, so adding, removing
 * or reordering a draw changes everything that follows. The free functions build whole buffers on
 * top of this.
 */
#include "signals.hpp"

#include "adp/adp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace signals {
namespace {

constexpr double sample_rate = 22050;

// Rounds to nearest and saturates: noise can round to 32768, which would not fit.
std::int16_t to_sample(double value) {
  return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

const char* name(Kind kind) {
  switch (kind) {
    case Kind::speech: return "speech";
    case Kind::noise: return "noise";
    case Kind::square: return "square";
    case Kind::alternating: return "alternating";
    case Kind::clicks: return "clicks";
    case Kind::dc_high: return "dc_high";
    case Kind::dc_low: return "dc_low";
    case Kind::music: return "music";
  }
  return "?";
}

// Leaves `kind` untouched when nothing matches. A new kind must also be in all_kinds to be found
// here.
bool parse(std::string_view text, Kind& kind) {
  for (Kind candidate : all_kinds) {
    if (text == name(candidate)) {
      kind = candidate;
      return true;
    }
  }
  return false;
}

Generator::Generator(Kind kind, std::uint32_t seed) : kind_(kind), rng_(seed * 0x9E3779B97F4A7C15ull + 1) {}

// Steps a 64-bit linear congruential generator that wraps by design. The top 53 bits are used, as
// the low ones repeat soonest; they give 0 to just under 2, shifted to -1 up to but not including
// 1.
double Generator::uniform() {
  rng_ = rng_ * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(rng_ >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

std::int16_t Generator::next() {
  const std::uint64_t n = position_++;
  switch (kind_) {
    case Kind::noise: return to_sample(uniform() * 32768.0);
    // 50 samples each way, a period of 100, or 220.5 Hz.
    case Kind::square: return (n / 50) % 2 ? -32768 : 32767;
    case Kind::alternating: return n % 2 ? -32768 : 32767;
    // Clicks alternate in sign: 32767 at sample 1000, -32768 at 3000, 32767 at 5000.
    case Kind::clicks: return n % 2000 == 1000 ? (n % 4000 == 1000 ? 32767 : -32768) : 0;
    case Kind::dc_high: return 32767;
    case Kind::dc_low: return -32768;
    case Kind::music: return music(n);
    case Kind::speech: break;
  }
  // Syllables of about a quarter second, some of them pauses; a pitch that
  // wanders between 90 and 220 Hz; a pulse train through two resonators
  // standing in for formants.
  const double t = static_cast<double>(n) / sample_rate;
  const std::uint64_t syllable = n / 5500;
  const double within = static_cast<double>(n % 5500) / 5500.0;
  // The product is taken in 64 bits and the multiplier leaves 1 modulo 5, so syllables 0, 5, 10
  // and so on are the pauses; the signal opens with one.
  const bool pause = (syllable * 2654435761u) % 5 == 0;
  const double envelope = pause ? 0.0 : std::sin(std::numbers::pi * within);
  // A random step plus a weak pull towards 150 Hz, which keeps the walk from settling at a limit.
  pitch_ += (uniform() * 0.5) + (150 - pitch_) * 0.0005;
  pitch_ = std::clamp(pitch_, 90.0, 220.0);
  phase_ += pitch_ / sample_rate;
  double excitation = 0;
  if (phase_ >= 1) {
    // Keeping the fraction holds the average pulse rate to the pitch.
    phase_ -= 1;
    excitation = 1;
  }
  const double formant1 = 500 + 300 * std::sin(2 * std::numbers::pi * 0.7 * t);
  const double formant2 = 1500 + 600 * std::sin(2 * std::numbers::pi * 0.45 * t + 1);
  double output = 0;
  const double frequencies[2] = {formant1, formant2};
  for (int k = 0; k < 2; ++k) {
    const double r = 0.97;
    const double c = 2 * r * std::cos(2 * std::numbers::pi * frequencies[k] / sample_rate);
    // A two-pole resonator over its last two outputs, newest first in the state. The pole radius r
    // must stay below 1 or the ringing would grow.
    const double y = excitation + c * formant_state_[2 * k] - r * r * formant_state_[2 * k + 1];
    formant_state_[2 * k + 1] = formant_state_[2 * k];
    formant_state_[2 * k] = y;
    output += y * (k == 0 ? 1.0 : 0.6);
  }
  // The noise is added outside the envelope, so pauses are faint noise and not zeros.
  return to_sample(output * envelope * 2500.0 + uniform() * 300.0);
}

std::int16_t Generator::music(std::uint64_t n) {
  constexpr std::uint64_t chord_length = 5512;  // a quarter second
  if (n % chord_length == 0) {
    // Picks one of 36 semitones from 110 Hz up to about 831 Hz. Sample 0 lands here too, so the
    // initial notes are replaced before use.
    for (double& note : note_) note = 110.0 * std::pow(2.0, std::floor((uniform() + 1) * 18) / 12.0);
  }
  const double t = static_cast<double>(n % chord_length) / sample_rate;
  double value = 0;
  for (int k = 0; k < 3; ++k) {
    note_phase_[k] += 2 * std::numbers::pi * note_[k] / sample_rate;
    // The weights 1, 1/4, 1/9 and 1/16 sum to about 1.42; three notes at 6500 stay below 27,800,
    // so chords never clip.
    for (int h = 1; h <= 4; ++h) value += std::sin(h * note_phase_[k]) / (h * h);
  }
  return to_sample(6500.0 * value * std::exp(-6 * t));
}

std::vector<std::int16_t> generate(Kind kind, std::size_t count, std::uint32_t seed) {
  Generator generator(kind, seed);
  std::vector<std::int16_t> samples(count);
  for (auto& sample : samples) sample = generator.next();
  return samples;
}

std::vector<std::uint8_t> random_bytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  for (auto& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte, because the low bits of such a generator have short cycles.
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

std::vector<std::uint8_t> wav_header(std::uint64_t sample_count) {
  // A larger count is capped, so the header then states the most a WAV can hold.
  const auto header = adp::wav_header(1, std::min(sample_count, adp::max_wav_data_size / 2));
  return {header.begin(), header.end()};
}

std::vector<std::uint8_t> wav_file(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> out = wav_header(samples.size());
  out.reserve(out.size() + 2 * samples.size());
  // The cast keeps the bit pattern: -2 becomes 0xFFFE, stored as FE FF.
  for (std::int16_t sample : samples) put_u16(out, static_cast<std::uint16_t>(sample));
  return out;
}

}  // namespace signals
