#include "adp/adp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "pcm.hpp"
#include "threads.hpp"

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
  // Pieces long enough for their threads to share (a thread's share of a
  // short one costs more than it saves).
  const std::size_t piece = threads > 1 ? std::size_t{1} << 20 : std::size_t{1} << 14;
  std::vector<std::int16_t> decoded(2 * std::min(piece, block.size()));
  // A long piece's samples compared in parts on the threads too: the sums
  // are whole numbers, the same in any parts. A short one is not worth the
  // threads.
  constexpr std::size_t parts = 16;
  std::vector<Comparison> compared;
  for (std::size_t at = 0; at < block.size(); at += piece) {
    const std::size_t bytes = std::min(piece, block.size() - at);
    const std::span<std::int16_t> part(decoded.data(), 2 * bytes);
    state = decode_mono_continued(block.subspan(at, bytes), part, state, threads);
    const std::span<const std::int16_t> against = original.subspan(2 * at, part.size());
    if (threads < 2 || bytes < piece) {
      add(against, part);
      continue;
    }
    compared.resize(parts);
    const std::size_t length = (part.size() + parts - 1) / parts;
    GroupQueue queue(parts);
    run_on_threads(std::min<std::size_t>(threads, parts), [&](bool) {
      queue.take_all([&](std::size_t p) {
        compared[p] = Comparison{};
        const std::size_t begin = std::min(part.size(), p * length), end = std::min(part.size(), begin + length);
        compared[p].add(against.subspan(begin, end - begin), part.subspan(begin, end - begin));
      });
    });
    for (const Comparison& one : compared) add(one);
  }
  return state;
}

double Comparison::snr_db() const {
  if (noise_ == 0) return std::numeric_limits<double>::infinity();
  if (signal_ == 0) return -std::numeric_limits<double>::infinity();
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
