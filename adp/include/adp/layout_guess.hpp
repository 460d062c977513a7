// Whether an ADP file is mono or stereo, which its header does not say.
//
// Read with the wrong layout, the codes move each decoder by steps that were
// chosen for another state: the errors add up like a random walk, and the
// result drifts far louder than the right reading (measured on speech,
// music, sweeps and noise: 1.8 to 9 times the level). So the quieter
// reading is the likely one.
#pragma once

#include <cstdint>
#include <span>

namespace adp {

struct LayoutGuess {
  bool stereo = false;
  double louder_by = 1;  // how much louder the other reading is, >= 1
};

// From both decodings of the same data block.
LayoutGuess guess_layout(std::span<const std::int16_t> as_mono, std::span<const std::int16_t> as_stereo);

// The same, from both decodings given a piece at a time, so that a long
// file's need not be held.
class LayoutEvidence {
 public:
  void add_mono(std::span<const std::int16_t> samples);
  void add_stereo(std::span<const std::int16_t> samples);
  LayoutGuess guess() const;

 private:
  double mono_energy_ = 0, stereo_energy_ = 0;
  std::uint64_t mono_samples_ = 0, stereo_samples_ = 0;
};

}  // namespace adp
