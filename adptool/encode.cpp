#include "encode.hpp"

#include <cstdio>
#include <span>
#include <vector>

#include "adp/comparison.hpp"
#include "adp/decoder.hpp"
#include "adp/encoder.hpp"
#include "adp/format.hpp"
#include "adp/search_encoder.hpp"
#include "adp/wav.hpp"
#include "audio/mono_signal.hpp"
#include "platform/output_file.hpp"
#include "report.hpp"

namespace adptool {

namespace {

// The samples the block decodes to, against the signal, a piece at a time:
// from the decoder's start state, as the game plays it.
adp::Comparison compare_decoded(std::span<const std::uint8_t> block, std::span<const std::int16_t> signal) {
  adp::Comparison comparison;
  if (signal.empty()) return comparison;
  const std::int16_t start = 0;  // the starting predictor is the first sample
  comparison.add(signal.first(1), {&start, 1});
  constexpr std::size_t piece = 1 << 15;
  std::vector<std::int16_t> decoded(2 * piece);
  adp::CodecState state{0, 0};
  for (std::size_t at = 0; at < block.size(); at += piece) {
    const std::size_t bytes = std::min(piece, block.size() - at);
    const std::span<std::int16_t> part(decoded.data(), 2 * bytes);
    state = adp::decode_mono_continued(block.subspan(at, bytes), part, state);
    comparison.add(signal.subspan(1 + 2 * at, part.size()), part);  // 2B + 1 <= the signal's samples
  }
  return comparison;
}

}  // namespace

JobOutcome encode_job(const Job& job, unsigned threads, const EncodeSettings& settings) {
  audio::MonoSignal signal = audio::load_mono(job.input, {settings.channel, settings.gain_db});
  std::vector<std::int16_t>& samples = signal.samples;
  const std::uint64_t block_size = adp::data_block_size(samples.size());
  if (block_size > adp::max_data_length) throw std::runtime_error("too long for the ADP length field");
  std::vector<std::uint8_t> block(block_size);

  if (settings.fast) {
    // The greedy encoder takes its first sample as the state it starts
    // from; the game's decoder starts from predictor 0, so that is what it
    // is given.
    const std::int16_t first = samples.empty() ? 0 : samples[0];
    if (!samples.empty()) samples[0] = 0;
    adp::to_little_endian(samples);
    adp::EncodeOptions options;
    options.threads = adp::encoder_threads(samples.size(), threads);
    if (options.threads == 1) {
      // A short file on one thread: four chains in lockstep still pay, with
      // shorter segments and warm-ups than a long file's threads need.
      options.segment_codes = std::max<std::size_t>(8192, samples.size() / 4 + 1);
      options.warmup_codes = 2048;
      options.checkpoint_codes = 1024;
    }
    adp::encode_pcm({reinterpret_cast<const std::uint8_t*>(samples.data()), 2 * samples.size()}, block, options);
    adp::to_little_endian(samples);  // back to the host's order
    if (!samples.empty()) samples[0] = first;
  } else {
    adp::SearchOptions options;
    options.level = settings.best ? adp::SearchLevel::best : adp::SearchLevel::normal;
    options.threads = threads;
    adp::search_encode(samples, block, options);
  }

  const platform::Status written = platform::write_output(job.output, [&](platform::OutputFile& file) {
    const auto header = adp::header_bytes(static_cast<std::uint32_t>(block.size()));
    file.write(header.data(), header.size());
    file.write(block.data(), block.size());
  });
  if (!written.ok()) throw std::runtime_error("cannot write " + job.output + ": " + written.reason());

  const adp::Comparison comparison = compare_decoded(block, samples);
  JobOutcome outcome;
  outcome.ok = true;
  outcome.audio_seconds = static_cast<double>(samples.size()) / audio::target_rate;
  outcome.result = job.input + " -> " + job.output + ": " + source_text(signal.source) + ", " +
                   seconds_text(outcome.audio_seconds) + ", " + std::to_string(signal.clipped) + " clipped, SNR " +
                   comparison.snr_text() + " dB";
  return outcome;
}

}  // namespace adptool
