// The greedy encoder as the programs run it: straight to the packed data
// block, on several threads, with output identical to
// pack_codes(encode_samples(...)).
//
// Which entry point a front end calls:
// - encode_pcm: little-endian PCM bytes as a WAV file holds them, the
//   predictor seeded with sample 0, as wavsquash encodes;
// - encode_signal: 16-bit samples from the decoder's start state;
// - encode_from_start (start_state_encoder.hpp): a signal at any level, the
//   quality search included, as adptool and the browser page encode;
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
#include <functional>
#include <span>

namespace adp {

// Data bytes produced from `sample_count` samples: sample 0 gives no code,
// and an odd last code is dropped.
inline constexpr std::uint64_t data_block_size(std::uint64_t sample_count) {
  return sample_count == 0 ? 0 : (sample_count - 1) / 2;
}

struct EncodeOptions {
  unsigned threads = 1;
  std::size_t segment_codes = 0;        // 0: enough segments for the threads
  std::size_t warmup_codes = 4096;      // codes run from the guess before a segment
  std::size_t checkpoint_codes = 2048;  // distance between checkpoints
};

struct EncodeStats {
  std::size_t segments = 0;
  std::size_t reencoded_codes = 0;  // codes re-encoded from the true state
};

// Threads worth using for `sample_count` samples on `processors` processors:
// short inputs are not worth starting threads for.
unsigned encoder_threads(std::uint64_t sample_count, unsigned processors);

// Options worth using for `sample_count` samples on `processors` processors.
EncodeOptions encoder_options(std::uint64_t sample_count, unsigned processors);

// Reads bytes [offset, offset + size) of the input into the PCM buffer and
// returns false when they could not all be read. It is called from several
// threads at once, for separate ranges.
using FillPcm = std::function<bool(std::size_t offset, std::size_t size)>;

// `pcm` holds sample i at bytes 2i (low) and 2i+1 (high); `block` must hold
// data_block_size(pcm.size() / 2) bytes.
EncodeStats encode_pcm(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> block, const EncodeOptions& options);

// The same, with the PCM buffer still to be read: each thread reads the
// pieces it needs through `fill` just before encoding them, so that reading
// and encoding overlap. The whole buffer has been read when it returns true;
// false means a read failed, and the block is then of no use.
bool encode_pcm(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> block, const EncodeOptions& options,
                const FillPcm& fill, EncodeStats* stats = nullptr);

// The greedy choice for a signal from the decoder's start state, predictor 0
// and step index 0, whatever sample 0 holds (it gets no code); `block` must
// hold data_block_size(samples.size()) bytes.
EncodeStats encode_signal(std::span<const std::int16_t> samples, std::span<std::uint8_t> block,
                          const EncodeOptions& options);

}  // namespace adp
