// Segmental SNR, as speech coding measures it: the mean over frames of 512
// samples (23 ms) of each frame's SNR, held to -10 .. 35 dB, so that a quiet
// frame weighs as much as a loud one (plain SNR hardly sees noise in a
// quiet passage). Samples 1 .. of a decoding against its signal; sample 0 is
// the decoder's start.
#pragma once

#include <cstdint>
#include <span>

double segmental_snr(std::span<const std::int16_t> signal, std::span<const std::int16_t> decoded);
