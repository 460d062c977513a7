/*
 * Judges whether a data block holds one channel or two by decoding it both ways at once: as
 * successive codes of one signal, and as one code per byte for each of two. An encoder that keeps
 * the lowest of equal codes never writes one whose result a lower code also reaches, so such a
 * code speaks against the reading it turns up in. Evidence adds up over successive blocks, which
 * must come in order because the decoding states carry over. The loudness of both readings is
 * gathered separately and only reported; it does not decide.
 */
#include "adp/adp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "reconstruct.hpp"

namespace adp {

namespace {

// Whether a lower code leads from `state` to the state `code` leads to.
bool is_redundant_code(const CodecState& state, unsigned code) {
  // The whole state must match, step index as well as predictor. At predictor 32767, for instance,
  // code 1 is clamped to where code 0 stays and moves the index alike, so it is redundant.
  const CodecState next = decode_step(state, code);
  for (unsigned lower = 0; lower < code; ++lower) {
    if (decode_step(state, lower) == next) return true;
  }
  return false;
}

void add_energy(std::span<const std::int16_t> samples, double& energy, std::uint64_t& count) {
  for (const std::int16_t s : samples) energy += static_cast<double>(s) * s;
  count += samples.size();
}

// The RMS level, kept away from zero so that silence compares as equal.
double level(double energy, std::uint64_t count) { return std::sqrt(energy / (static_cast<double>(count) + 1)) + 1; }

// One code of a reading: the state moves on, and the first redundant code's
// place (from 1) is kept.
void follow(CodecState& state, unsigned code, std::uint64_t place, std::uint64_t& fails_at) {
  // Tested against the state before the code is applied. Places count from 1 because 0 means that
  // no redundant code has been found.
  if (fails_at == 0 && is_redundant_code(state, code)) fails_at = place;
  state = decode_step(state, code);
}

}  // namespace

void LayoutEvidence::add_block(std::span<const std::uint8_t> bytes) {
  // Only the first scanned_bytes of the whole stream are examined; the comparison keeps the
  // unsigned subtraction from wrapping once they are used up.
  const std::uint64_t left = scanned_bytes > bytes_seen_ ? scanned_bytes - bytes_seen_ : 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes.size()));
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t byte = bytes_seen_ + i;
    const unsigned high = high_code(bytes[i]), low = low_code(bytes[i]);
    // Byte 3 holds mono samples 7 and 8, but sample 4 of both stereo channels, so each place
    // counts samples in its own reading's time.
    follow(mono_, high, 2 * byte + 1, mono_fails_at_);
    follow(mono_, low, 2 * byte + 2, mono_fails_at_);
    follow(first_, high, byte + 1, stereo_fails_at_);
    follow(second_, low, byte + 1, stereo_fails_at_);
    // Zero bytes would count as alike in any silence, so they are left out. 0x3B counts as
    // opposite: 3 and 11 differ only in the sign bit.
    if (bytes[i] != 0) {
      ++nonzero_bytes_;
      same_bytes_ += high == low;
      opposite_bytes_ += high == (low ^ 8);
    }
  }
  // Counts unscanned bytes too.
  bytes_seen_ += bytes.size();
}

void LayoutEvidence::add_mono(std::span<const std::int16_t> samples) {
  add_energy(samples, mono_energy_, mono_samples_);
}

void LayoutEvidence::add_stereo(std::span<const std::int16_t> samples) {
  add_energy(samples, stereo_energy_, stereo_samples_);
}

LayoutGuess LayoutEvidence::guess() const {
  LayoutGuess guess;
  const bool mono_fails = mono_fails_at_ != 0, stereo_fails = stereo_fails_at_ != 0;
  // A failure decides only when the other reading has none.
  if (stereo_fails && !mono_fails) {
    guess.layout = Layout::mono;
    guess.other_reading_fails_at = stereo_fails_at_;
  } else if (mono_fails && !stereo_fails) {
    guess.layout = Layout::stereo;
    guess.other_reading_fails_at = mono_fails_at_;
  } else if (const std::uint64_t alike = std::max(same_bytes_, opposite_bytes_);
             nonzero_bytes_ >= alike_bytes_needed && 8 * alike >= 5 * nonzero_bytes_) {
    // Needs five eighths of the nonzero bytes in one relation: 625 of 1000, say.
    guess.layout = Layout::stereo;
    guess.alike_bytes = alike;
    guess.nonzero_bytes = nonzero_bytes_;
  }
  const double stereo_to_mono = level(stereo_energy_, stereo_samples_) / level(mono_energy_, mono_samples_);
  // Always the rejected reading over the chosen one; undecided gives stereo over mono.
  guess.other_louder_by = guess.layout == Layout::stereo ? 1 / stereo_to_mono : stereo_to_mono;
  return guess;
}

LayoutGuess guess_layout(std::span<const std::uint8_t> block, std::span<const std::int16_t> as_mono,
                         std::span<const std::int16_t> as_stereo) {
  LayoutEvidence evidence;
  evidence.add_block(block);
  evidence.add_mono(as_mono);
  evidence.add_stereo(as_stereo);
  return evidence.guess();
}

const char* layout_name(Layout layout) {
  switch (layout) {
    case Layout::mono: return "mono";
    case Layout::stereo: return "stereo";
    case Layout::undecided: return "undecided";
  }
  return "";
}

std::string layout_text(const LayoutGuess& guess) {
  char text[200];
  if (guess.layout == Layout::undecided) {
    std::snprintf(text, sizeof text,
                  "layout undecided: neither reading, or both, shows a code no encoder writes (read as stereo it is "
                  "%.1fx as loud)",
                  guess.other_louder_by);
  } else if (guess.alike_bytes != 0) {
    std::snprintf(text, sizeof text,
                  "stereo: its channels move alike (%llu of %llu bytes hold one code twice, or a code and its "
                  "opposite), as a mono file's codes do not",
                  static_cast<unsigned long long>(guess.alike_bytes),
                  static_cast<unsigned long long>(guess.nonzero_bytes));
  } else {
    // The failure belongs to the rejected reading, hence the swapped names; its place over the
    // sample rate gives seconds.
    const bool mono = guess.layout == Layout::mono;
    std::snprintf(text, sizeof text, "%s: read as %s, it shows a code no encoder writes at %.3f s",
                  mono ? "mono" : "stereo", mono ? "stereo" : "mono",
                  static_cast<double>(guess.other_reading_fails_at) / sample_rate);
  }
  return text;
}

}  // namespace adp
