// The greedy encoder as the programs run it: straight to the packed data
// block, on several threads, with output identical to
// pack_codes(encode_samples(...)).
//
// Its entry points:
// - encode_pcm (adp.hpp): little-endian PCM bytes as a WAV file holds them,
//   the predictor seeded with sample 0, as wavsquash encodes;
// - encode_signal: 16-bit samples from the decoder's start state, which
//   encode_from_start runs at the fast level;
// - encode_samples (encode_reference.hpp): the definition, slow, for tests.
//
// The encoder's state is sequential, but a run started from a guessed state
// meets the true run after a while: from the first sample at which both
// states are equal they give the same codes. Each segment after the first is
// encoded from a guess, warmed up over the samples just before it, and its
// state is kept every few codes as a checkpoint. Then, in order, each
// segment's start is checked against the true state its predecessor ended
// in; where they differ the segment is re-encoded from the true state until
// the state matches a checkpoint. If runs never meet, that costs one more
// sequential pass and never a wrong byte.
//
// Each thread encodes four segments at once, interleaved sample by sample:
// one segment's state is a chain of dependent table reads, and four
// independent chains keep the processor busy where one would leave it
// waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "adp/adp.hpp"

namespace adp {

// Options worth using for `sample_count` samples on `processors` processors.
EncodeOptions encoder_options(std::uint64_t sample_count, unsigned processors);

// The greedy choice for a signal from the decoder's start state, predictor 0
// and step index 0, whatever sample 0 holds (it gets no code); `block` must
// hold data_block_size(samples.size()) bytes.
EncodeStats encode_signal(std::span<const std::int16_t> samples, std::span<std::uint8_t> block,
                          const EncodeOptions& options);

}  // namespace adp
