// Whether an ADP file is mono or stereo, which its header does not say.
//
// An encoder that keeps the lowest of the codes leading from one decoder
// state to the same next state (the game's encoder: ties keep the lower
// code; every level of adptool's) never writes a code for which a lower one
// does the same: code 8, code 1 where the step is too small to move the
// predictor, a code whose move is clamped no further than a lower one's...
// Read with the wrong layout, such redundant codes turn up within
// milliseconds (the codes meet states they were not chosen for); read the
// right way there are none. So a reading that shows one is the wrong one.
// Where neither does (a file too short to tell) or both do (an encoder
// without that rule), one more sign decides: the channels of a stereo file
// that move alike (a mono sound made stereo, or one channel the other's
// negative) hold in most bytes one code twice, or a code and its opposite;
// a mono file's consecutive codes do so far less often (on real recordings
// at most 39 % of the non-zero bytes, from any start). Otherwise the guess is
// undecided. The levels of both readings (the wrong one drifts louder) are
// kept as a figure, not decided on.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "adp/reconstruct.hpp"

namespace adp {

// Whether a lower code leads from `state` to the state `code` leads to.
bool is_redundant_code(const CodecState& state, unsigned code);

enum class Layout { mono, stereo, undecided };

struct LayoutGuess {
  Layout layout = Layout::undecided;
  // Where the other reading first shows a redundant code, in samples (mono)
  // or frames (stereo) from the start; meaningless while undecided.
  std::uint64_t other_reading_fails_at = 0;
  // The level of the other reading against the one taken (mono where
  // undecided): a figure beside the guess, not what it decides on.
  double other_louder_by = 1;
  // Stereo by channels that move alike: of the non-zero bytes scanned, how
  // many hold one code twice (or a code and its opposite); 0 where the
  // codes decided.
  std::uint64_t alike_bytes = 0, nonzero_bytes = 0;
};

// The evidence a piece at a time: the block's bytes in order (only the
// first `scanned_bytes` are looked at for redundant codes), and both
// decodings for their levels.
class LayoutEvidence {
 public:
  static constexpr std::uint64_t scanned_bytes = std::uint64_t{1} << 20;
  // Channels move alike where 5 in 8 of at least 256 non-zero bytes say so.
  static constexpr std::uint64_t alike_bytes_needed = 256;

  void add_block(std::span<const std::uint8_t> bytes);
  void add_mono(std::span<const std::int16_t> samples);
  void add_stereo(std::span<const std::int16_t> samples);
  LayoutGuess guess() const;

 private:
  std::uint64_t bytes_seen_ = 0;
  CodecState mono_{0, 0}, first_{0, 0}, second_{0, 0};
  std::uint64_t mono_fails_at_ = 0, stereo_fails_at_ = 0;  // 0: not seen
  std::uint64_t nonzero_bytes_ = 0, same_bytes_ = 0, opposite_bytes_ = 0;
  double mono_energy_ = 0, stereo_energy_ = 0;
  std::uint64_t mono_samples_ = 0, stereo_samples_ = 0;
};

// From a whole data block and both its decodings.
LayoutGuess guess_layout(std::span<const std::uint8_t> block, std::span<const std::int16_t> as_mono,
                         std::span<const std::int16_t> as_stereo);

const char* layout_name(Layout layout);

// The guess in words, as adptool info and the browser page tell it: "mono:
// read as stereo, it shows a code no encoder writes at 0.012 s", or why it
// is undecided, with the levels' figure.
std::string layout_text(const LayoutGuess& guess);

}  // namespace adp
