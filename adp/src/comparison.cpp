#include "adp/adp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "decoding_compared.hpp"
#include "pcm.hpp"

namespace adp {

template <class Original>
void Comparison::accumulate(Original original, std::span<const std::int16_t> decoded) {
  // In whole numbers: exact, so the same whatever the parts, and in any
  // order the compiler likes.
  std::uint64_t signal = signal_, noise = noise_;
  int peak = peak_error_;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const std::int32_t x = original(i);
    const std::int32_t error = x - decoded[i];
    // |x| <= 32768 and |error| <= 65535: both squares fit 32 unsigned bits.
    const auto magnitude = static_cast<std::uint32_t>(error < 0 ? -error : error);
    const auto level = static_cast<std::uint32_t>(x < 0 ? -x : x);
    signal += level * level;
    noise += magnitude * magnitude;
    peak = std::max(peak, static_cast<int>(magnitude));
  }
  signal_ = signal;
  noise_ = noise;
  peak_error_ = peak;
  samples_ += decoded.size();
}

// The decoded length sets the count, so `original` must be at least as long.
void Comparison::add(std::span<const std::int16_t> original, std::span<const std::int16_t> decoded) {
  accumulate([&](std::size_t i) { return static_cast<int>(original[i]); }, decoded);
}

void Comparison::add_little_endian(const std::uint8_t* original, std::span<const std::int16_t> decoded) {
  accumulate([&](std::size_t i) { return static_cast<int>(sample_at(original, i)); }, decoded);
}

void Comparison::add(const Comparison& other) {
  samples_ += other.samples_;
  signal_ += other.signal_;
  noise_ += other.noise_;
  peak_error_ = std::max(peak_error_, other.peak_error_);
}

CodecState Comparison::add_decoding(std::span<const std::uint8_t> block, std::span<const std::int16_t> original,
                                    CodecState state, unsigned threads) {
  // A long block on threads, compared as it is decoded: the sums are whole
  // numbers, the same in any parts.
  if (const std::optional<CodecState> end = compare_decoding_on_threads(block, original, state, threads, *this)) {
    return *end;
  }
  // Otherwise a piece at a time, on one thread.
  constexpr std::size_t piece = std::size_t{1} << 14;
  std::vector<std::int16_t> decoded(2 * std::min(piece, block.size()));
  for (std::size_t at = 0; at < block.size(); at += piece) {
    const std::size_t bytes = std::min(piece, block.size() - at);
    const std::span<std::int16_t> part(decoded.data(), 2 * bytes);
    state = decode_mono_continued(block.subspan(at, bytes), part, state);
    add(original.subspan(2 * at, part.size()), part);
  }
  return state;
}

double Comparison::snr_db() const {
  // Tested first, so silence decoded exactly, or no samples at all, gives plus infinity and not 0
  // / 0.
  if (noise_ == 0) return std::numeric_limits<double>::infinity();
  if (signal_ == 0) return -std::numeric_limits<double>::infinity();
  // Sums serve as well as means, since the count cancels: 1000000 over 100 gives 40 dB.
  return 10 * std::log10(static_cast<double>(signal_) / static_cast<double>(noise_));
}

std::string Comparison::snr_text() const {
  if (noise_ == 0) return "inf";
  if (signal_ == 0) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", snr_db());
  return text;
}

}  // namespace adp
