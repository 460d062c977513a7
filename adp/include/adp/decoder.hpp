// Decoding ADP data back to 16-bit samples with the reconstruction rule. The
// file stores no starting state: decoding starts from predictor 0 and step
// index 0, and the first sample is that starting predictor, so that sample k
// lines up with sample k of the WAV file that was encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "adp/reconstruct.hpp"

namespace adp {

// 2 * block.size() + 1 samples: the starting predictor, then the predictor
// after each code, high nibble first.
inline constexpr std::uint64_t mono_sample_count(std::uint64_t data_bytes) { return 2 * data_bytes + 1; }

// Told, in increasing order and from one thread at a time, that the samples
// before `end` are final: a caller can write them out while the rest are
// decoded. The last call gives them all. It must not throw.
using SamplesReady = std::function<void(std::uint64_t end)>;

// `threads` threads share the work; the samples are the same for any number.
void decode_mono(std::span<const std::uint8_t> block, std::span<std::int16_t> samples, unsigned threads = 1,
                 const SamplesReady& ready = {});

// Decodes on from `state` a piece of a longer mono block at a time, so that
// a long file need not be held whole: samples.size() must be
// 2 * block.size(), the sample after each code. Returns the state after the
// last code. `ready` counts this piece's samples.
CodecState decode_mono_continued(std::span<const std::uint8_t> block, std::span<std::int16_t> samples, CodecState state,
                                 unsigned threads = 1, const SamplesReady& ready = {});

// One instant per byte, the high nibble the first channel, each channel with
// a state of its own: block.size() + 1 frames of two samples, interleaved.
inline constexpr std::uint64_t stereo_frame_count(std::uint64_t data_bytes) { return data_bytes + 1; }

// `ready` counts samples, two a frame, and is called once, at the end.
void decode_stereo(std::span<const std::uint8_t> block, std::span<std::int16_t> frames, unsigned threads = 1,
                   const SamplesReady& ready = {});

// Each channel's state, the high nibble's first.
struct StereoState {
  CodecState first, second;
};

// The same a piece at a time: frames.size() must be 2 * block.size(), the
// frame after each byte. Returns the states after the last byte.
StereoState decode_stereo_continued(std::span<const std::uint8_t> block, std::span<std::int16_t> frames,
                                    StereoState state, unsigned threads = 1);

}  // namespace adp
