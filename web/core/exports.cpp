// The adp core as the page's workers call it: plain functions over buffers in
// the module's memory, which the script allocates with malloc and frees.
// Every call runs on the calling worker's thread; the page gets its
// parallelism from its workers: a file each, and a long file's segments
// searched on several (web/site/spread_search.js).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "adp/adp.hpp"
#include "comparison_out.hpp"

namespace {

// How far an encoding has come, for the worker to pass on.
EM_JS(void, report_progress, (double done, double total), {
  if (Module.onProgress) Module.onProgress(done, total);
});

}  // namespace

extern "C" {

// Sizes and offsets, so that the script writes none of them twice.
EMSCRIPTEN_KEEPALIVE std::uint32_t adp_header_size() { return adp::header_size; }
EMSCRIPTEN_KEEPALIVE std::uint32_t adp_wav_header_size() { return adp::wav_header_size; }
EMSCRIPTEN_KEEPALIVE std::uint32_t adp_comparison_size() { return sizeof(ComparisonOut); }
EMSCRIPTEN_KEEPALIVE std::uint32_t adp_comparison_peak_offset() { return offsetof(ComparisonOut, peak_error); }
EMSCRIPTEN_KEEPALIVE std::uint32_t adp_comparison_snr_offset() { return offsetof(ComparisonOut, snr_text); }
EMSCRIPTEN_KEEPALIVE std::uint32_t adp_comparison_snr_size() { return sizeof(ComparisonOut::snr_text); }

EMSCRIPTEN_KEEPALIVE double adp_block_size(double samples) {
  return static_cast<double>(adp::data_block_size(static_cast<std::uint64_t>(samples)));
}

// Encodes `count` samples at the level named `level` ("fast", "normal",
// "best" or "shaped"; 0 returned for another name) into `block`, which holds
// adp_block_size(count) bytes, decodes it into `decoded` (2 * that + 1
// samples), and compares the two as adp2wav does: sample k against sample k.
// The module is built without exception handling: running out of memory
// aborts it, and the worker that called starts a new one.
EMSCRIPTEN_KEEPALIVE int adp_encode(const std::int16_t* samples, std::uint32_t count, const char* level,
                                    std::uint8_t* block, std::int16_t* decoded, ComparisonOut* comparison) {
  const std::optional<adp::SearchLevel> named = adp::level_named(level);
  if (!named) return 0;
  const std::span<const std::int16_t> signal(samples, count);
  const adp::Encoding encoded = adp::encode_from_start(signal, *named, 1, [](std::size_t done, std::size_t total) {
    report_progress(static_cast<double>(done), static_cast<double>(total));
  });
  std::copy(encoded.block.begin(), encoded.block.end(), block);  // nothing for an empty signal
  decode_to_play(encoded.block, decoded);
  put_comparison(encoded.decoded, comparison);
  return 1;
}

// Two channels of `frames` samples each into a stereo `block` of frames - 1
// bytes (`first` in the high nibbles), decoded into `decoded` (2 * frames
// samples, interleaved), each channel compared as adptool compares it.
EMSCRIPTEN_KEEPALIVE int adp_encode_stereo(const std::int16_t* first, const std::int16_t* second, std::uint32_t frames,
                                           const char* level, std::uint8_t* block, std::int16_t* decoded,
                                           ComparisonOut* comparisons) {
  const std::optional<adp::SearchLevel> named = adp::level_named(level);
  if (!named) return 0;
  const std::span<const std::int16_t> channels[2] = {{first, frames}, {second, frames}};
  const std::vector<std::uint8_t> encoded = adp::encode_stereo_from_start(channels[0], channels[1], *named, 1);
  std::copy(encoded.begin(), encoded.end(), block);
  const std::span<std::int16_t> played(decoded, static_cast<std::size_t>(2 * adp::stereo_frame_count(encoded.size())));
  adp::decode_stereo(encoded, played, 1);
  const std::array<adp::Comparison, 2> compared = adp::compare_stereo_from_start(encoded, channels[0], channels[1]);
  for (std::size_t c = 0; c < 2; ++c) put_comparison(compared[c], &comparisons[c]);
  return 1;
}

// 2 * size + 1 samples.
EMSCRIPTEN_KEEPALIVE void adp_decode_mono(const std::uint8_t* block, std::uint32_t size, std::int16_t* samples) {
  decode_to_play({block, size}, samples);
}

// size + 1 frames of two samples, interleaved.
EMSCRIPTEN_KEEPALIVE void adp_decode_stereo(const std::uint8_t* block, std::uint32_t size, std::int16_t* frames) {
  adp::decode_stereo({block, size}, {frames, static_cast<std::size_t>(2 * adp::stereo_frame_count(size))}, 1);
}

// The 16-byte ADP header for a data block of `length` bytes.
EMSCRIPTEN_KEEPALIVE void adp_header(std::uint32_t length, std::uint8_t* header) {
  const auto bytes = adp::header_bytes(length);
  std::copy(bytes.begin(), bytes.end(), header);
}

// The length an ADP header states.
EMSCRIPTEN_KEEPALIVE std::uint32_t adp_length_field(const std::uint8_t* header) { return adp::length_field(header); }

// Which other format's file one that starts with these `count` bytes (at
// least the header's) is, or null for an ADP file.
EMSCRIPTEN_KEEPALIVE const char* adp_other_format(const std::uint8_t* start, std::uint32_t count) {
  return adp::other_format(start, count);
}

// The 44-byte header of a 22050 Hz 16-bit WAV file of `frames` frames.
EMSCRIPTEN_KEEPALIVE void adp_wav_header(std::uint32_t channels, std::uint32_t frames, std::uint8_t* header) {
  const auto bytes = adp::wav_header(static_cast<std::uint16_t>(channels), frames);
  std::copy(bytes.begin(), bytes.end(), header);
}

// 0 when the block is mono, 1 when stereo, 2 when undecided (read as
// mono); `text` (200 bytes) gets the guess in adptool info's words.
EMSCRIPTEN_KEEPALIVE int adp_guess_layout(const std::uint8_t* block, std::uint32_t size, char* text) {
  std::vector<std::int16_t> mono(adp::mono_sample_count(size));
  std::vector<std::int16_t> stereo(2 * adp::stereo_frame_count(size));
  adp::decode_mono({block, size}, mono, 1);
  adp::decode_stereo({block, size}, stereo, 1);
  const adp::LayoutGuess guess = adp::guess_layout({block, size}, mono, stereo);
  std::snprintf(text, 200, "%s", adp::layout_text(guess).c_str());
  return guess.layout == adp::Layout::mono ? 0 : guess.layout == adp::Layout::stereo ? 1 : 2;
}

}  // extern "C"
