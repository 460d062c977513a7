// The noise-to-mask ratio of a decoding: how far its noise stands above what
// the original would mask, by the model of Johnston, "Transform coding of
// audio signals using perceptual noise criteria" (IEEE JSAC 6(2), 1988):
//
// - frames of 1,024 samples (46 ms at the ADP rate, 22,050 Hz) under a Hann
//   window, every 512 samples; the power spectra of the original and of the
//   noise (decoded minus original);
// - critical bands of one Bark each (z = 13 atan(0.00076 f) + 3.5
//   atan((f / 7500)^2), 23 bands up to 11,025 Hz), the original's energy in
//   each spread to its neighbours by Schroeder's function, 15.81 + 7.5 (dz +
//   0.474) - 17.5 sqrt(1 + (dz + 0.474)^2) dB, and renormalised by that
//   function's own spread of a flat spectrum;
// - the masking threshold that far below it: alpha (14.5 + z) + (1 - alpha)
//   5.5 dB in band z (1-based), alpha the frame's tonality, its spectral
//   flatness over -60 dB (1 at most); never below the threshold in quiet
//   (Terhardt's formula at the band's centre, a full-scale sine taken as
//   96 dB SPL);
// - per frame, the mean over the bands of noise over threshold; the figure
//   is 10 log10 of the mean of that over the frames, as PEAQ's total NMR is.
//
// Lower is better; below 0 dB the noise is masked on average. A model, not a
// listener: it ranks decodings of one original, and says nothing of one
// original against another.
#pragma once

#include <cstdint>
#include <vector>

// NMR in dB of `decoded` against `original` (the same length, 22,050 Hz).
// Safe to call from several threads once noise_to_mask_setup has run.
double noise_to_mask(const std::vector<std::int16_t>& original, const std::vector<std::int16_t>& decoded);
void noise_to_mask_setup();
