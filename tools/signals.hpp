// Deterministic test signals: the project makes all its own audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace signals {

enum class Kind {
  speech,       // voiced syllables with pauses, over faint noise
  noise,        // full-scale white noise
  square,       // full-scale square wave
  alternating,  // 32767, -32768, 32767, ...
  clicks,       // silence with single full-scale clicks
  dc_high,      // constant 32767
  dc_low,       // constant -32768
  music,        // chords of harmonic notes, a new one every quarter second, each decaying
};

// Every kind, for tables of cases.
inline constexpr Kind all_kinds[] = {Kind::speech, Kind::noise,   Kind::square, Kind::alternating,
                                     Kind::clicks, Kind::dc_high, Kind::dc_low, Kind::music};

const char* name(Kind kind);
bool parse(std::string_view text, Kind& kind);

// Produces a signal sample by sample, so that long files need no buffer.
class Generator {
 public:
  Generator(Kind kind, std::uint32_t seed);
  std::int16_t next();

 private:
  double uniform();  // -1..1
  std::int16_t music(std::uint64_t n);

  Kind kind_;
  std::uint64_t rng_;
  std::uint64_t position_ = 0;
  double phase_ = 0;
  double pitch_ = 120;
  double formant_state_[4] = {0, 0, 0, 0};
  double note_[3] = {220, 277, 330};
  double note_phase_[3] = {0, 0, 0};
};

std::vector<std::int16_t> generate(Kind kind, std::size_t count, std::uint32_t seed = 1);

// Bytes from a simple deterministic generator, for arbitrary ADP data.
std::vector<std::uint8_t> random_bytes(std::size_t count, std::uint32_t seed);

// A canonical 44-byte header for 22050 Hz mono 16-bit PCM of `sample_count` samples.
std::vector<std::uint8_t> wav_header(std::uint64_t sample_count);

// Header followed by the samples, little-endian.
std::vector<std::uint8_t> wav_file(std::span<const std::int16_t> samples);

}  // namespace signals
