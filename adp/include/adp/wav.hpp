// The WAV side of the tools. wavsquash takes its input's first 44 bytes to
// be the header and reads nothing in them; adp2wav writes the canonical
// 44-byte header of 22050 Hz signed 16-bit PCM:
//
//   0 "RIFF", 4 file size - 8, 8 "WAVE", 12 "fmt ", 16 fmt size 16,
//   20 format 1 (PCM), 22 channels, 24 sample rate, 28 bytes per second,
//   32 bytes per frame, 34 bits per sample 16, 36 "data", 40 data size,
//   44 samples, little-endian, channels interleaved.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace adp {

inline constexpr std::uint64_t wav_header_size = 44;
// The 32-bit RIFF size field must hold the data size plus 36.
inline constexpr std::uint64_t max_wav_data_size = 0xFFFFFFFFull - 36;

// For `frames` frames of `channels` samples; `frames` must fit max_wav_data_size.
std::array<std::uint8_t, 44> wav_header(std::uint16_t channels, std::uint64_t frames);

// Puts samples into little-endian byte order in place (nothing to do on a
// little-endian host), ready to be written as they lie.
void to_little_endian(std::span<std::int16_t> samples);

}  // namespace adp
