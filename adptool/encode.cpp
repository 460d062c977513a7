#include "encode.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <system_error>
#include <vector>

#include "adp/adp.hpp"
#include "audio/mono_signal.hpp"
#include "audio/sample_rules.hpp"
#include "adp_file.hpp"
#include "adp_input.hpp"
#include "decode_file.hpp"
#include "layout.hpp"
#include "memory_budget.hpp"
#include "progress.hpp"
#include "platform/output_file.hpp"
#include "platform/standard_output.hpp"
#include "report.hpp"

namespace adptool {

namespace {

// The two members belong together: when a candidate wins, encode_mono replaces both at once, so
// the SNR that is reported is that of the bytes that are written.
struct Encoded {
  std::vector<std::uint8_t> block;
  adp::Comparison comparison;  // of its decoding against the signal
};

adp::SearchLevel search_level(const EncodeSettings& settings) {
  if (settings.fast) return adp::SearchLevel::fast;
  if (settings.shaped) return adp::SearchLevel::shaped;
  return settings.best ? adp::SearchLevel::best : adp::SearchLevel::normal;
}

// The data block for a mono signal, by the settings' level, from the
// decoder's start state, handed to `block_ready` (which may write it while
// its figures are made). `candidates`, blocks of the same size, are taken
// instead where one decodes closer to the signal (for the shaped level, only
// where one decodes to it exactly: its own noise is meant to be louder), and
// then there is no `block_ready`.
Encoded encode_mono(std::vector<std::int16_t>& samples, unsigned threads, const EncodeSettings& settings,
                    const std::vector<std::vector<std::uint8_t>>& candidates = {},
                    const adp::BlockReady& block_ready = {}) {
  adp::Encoding encoding = adp::encode_from_start(samples, search_level(settings), threads, {}, block_ready);
  Encoded encoded{std::move(encoding.block), encoding.decoded};
  for (const std::vector<std::uint8_t>& candidate : candidates) {
    const adp::Comparison comparison = adp::compare_from_start(candidate, samples, threads);
    const bool closer = settings.shaped ? comparison.squared_error() == 0
                                        : comparison.squared_error() < encoded.comparison.squared_error();
    if (closer) encoded = {candidate, comparison};
  }
  return encoded;
}

// What a file is read with; its signal, and as much again for the search,
// its output and the report, are held against the batch's memory budget.
audio::LoadOptions load_options(const EncodeSettings& settings, MemoryHold& hold, unsigned threads) {
  audio::LoadOptions options{settings.channel, settings.gain_db, settings.salvage, {}, {}, threads};
  options.before_holding = [&hold](std::uint64_t signal_bytes) { hold.take(2 * signal_bytes); };
  options.on_read = Progress::audio_read;
  return options;
}

// A damaged file's failure says what --salvage would do with it.
template <class Load>
auto advising_salvage(Load load) {
  try {
    return load();
  } catch (const audio::LoadError& error) {
    const std::string text = error.what();
    if (!text.starts_with("damaged")) throw;
    throw audio::LoadError(text + "; --salvage encodes what could be read");
  }
}

void write_adp(const Job& job, std::span<const std::uint8_t> block) {
  if (job.output == "-") {
    const auto header = adp::header_bytes(static_cast<std::uint32_t>(block.size()));
    if (!platform::write_standard_output(header) || !platform::write_standard_output(block)) {
      const int error = platform::flush_standard_output();
      platform::notice_a_closed_standard_output(true);
      throw std::runtime_error("cannot write standard output (" + std::generic_category().message(error) + ")");
    }
    return;
  }
  const platform::Status written = platform::write_output(
      job.output,
      [&](platform::OutputFile& file) {
        if (job.output_time) file.set_modified_time(*job.output_time);
        const auto header = adp::header_bytes(static_cast<std::uint32_t>(block.size()));
        file.write(header.data(), header.size());
        file.write(block.data(), block.size());
      },
      job.replace ? platform::Existing::replace : platform::Existing::keep);
  if (written.error == std::errc::file_exists)
    throw std::runtime_error(job.shown_output + " exists; --force replaces it");
  if (!written.ok()) throw std::runtime_error(platform::cannot_write(job.shown_output, written.reason()));
}

JobOutcome encode_stereo(const Job& job, unsigned threads, const EncodeSettings& settings) {
  MemoryHold hold;
  audio::StereoSignal signal =
      advising_salvage([&] { return audio::load_stereo(job.input, load_options(settings, hold, threads)); });
  const std::size_t frames = signal.first.size();
  const std::vector<std::uint8_t> block =
      settings.swap_channels
          ? adp::encode_stereo_from_start(signal.second, signal.first, search_level(settings), std::max(threads, 2u))
          : adp::encode_stereo_from_start(signal.first, signal.second, search_level(settings), std::max(threads, 2u));
  write_adp(job, block);

  // The decoding against the channels as they were given, whichever nibble
  // each went to.
  const std::size_t high = settings.swap_channels ? 1 : 0;
  const std::span<const std::int16_t> given[2] = {signal.first, signal.second};
  const std::array<adp::Comparison, 2> by_nibble = adp::compare_stereo_from_start(block, given[high], given[1 - high]);
  const adp::Comparison channel[2] = {by_nibble[high], by_nibble[1 - high]};
  JobOutcome outcome;
  outcome.ok = true;
  outcome.audio_seconds = static_cast<double>(frames) / adp::sample_rate;
  outcome.result = job.shown_input + " -> " + job.shown_output + " (stereo): " + source_text(signal.source) + ", " +
                   seconds_text(outcome.audio_seconds) + ", " + mended_text(signal.mended) + ", SNR " +
                   channel[0].snr_text() + " dB and " + channel[1].snr_text() + " dB" +
                   low_snr_hint(std::min(channel[0].snr_db(), channel[1].snr_db()), outcome.audio_seconds);
  outcome.fields =
      json_fields(outcome.audio_seconds, &signal.source, &signal.mended, {&channel[0], &channel[1]}, "stereo");
  return outcome;
}

}  // namespace

namespace {

const char* level_name(const EncodeSettings& settings) {
  return settings.fast ? "fast" : settings.best ? "best" : settings.shaped ? "shaped" : "default";
}

}  // namespace

std::string encoding_settings(const EncodeSettings& settings) {
  char text[160];
  std::snprintf(text, sizeof text, "encode %s gain %.17g channel %d %s", level_name(settings), settings.gain_db,
                settings.channel,
                !settings.stereo         ? "mono"
                : settings.swap_channels ? "stereo swapped"
                                         : "stereo");
  return text;
}

std::string downmix_settings(const EncodeSettings& settings) { return std::string("downmix ") + level_name(settings); }

JobOutcome encode_job(const Job& job, unsigned threads, const EncodeSettings& settings) {
  if (settings.stereo) return encode_stereo(job, threads, settings);
  MemoryHold hold;
  audio::MonoSignal signal =
      advising_salvage([&] { return audio::load_mono(job.input, load_options(settings, hold, threads)); });
  std::vector<std::int16_t>& samples = signal.samples;
  const Encoded encoded =
      encode_mono(samples, threads, settings, {}, [&](std::span<const std::uint8_t> block) { write_adp(job, block); });
  const adp::Comparison& comparison = encoded.comparison;
  JobOutcome outcome;
  outcome.ok = true;
  outcome.audio_seconds = static_cast<double>(samples.size()) / adp::sample_rate;
  outcome.result = job.shown_input + " -> " + job.shown_output + ": " + source_text(signal.source) + ", " +
                   seconds_text(outcome.audio_seconds) + ", " + mended_text(signal.mended) + ", SNR " +
                   comparison.snr_text() + " dB" + low_snr_hint(comparison.snr_db(), outcome.audio_seconds);
  outcome.fields = json_fields(outcome.audio_seconds, &signal.source, &signal.mended, {&comparison}, "mono");
  return outcome;
}

JobOutcome downmix_job(const Job& job, unsigned threads, const EncodeSettings& settings) {
  decoding::AdpInput file;
  open_adp_file(job.input, file);
  for (const std::string& warning : file.header_warnings(job.shown_input, true)) {
    std::fprintf(stderr, "adptool: %s\n", warning.c_str());
  }
  // Mixing a mono file as if it were stereo gives noise at half its length:
  // only a file that looks stereo is mixed unless the user says so.
  if (!settings.force_layout) {
    switch (guess_from_start(file).layout) {
      case adp::Layout::stereo: break;
      case adp::Layout::mono:
        throw std::runtime_error("looks mono already; --force-layout decodes it as stereo anyway");
      case adp::Layout::undecided:
        throw std::runtime_error("may be mono (its layout is undecided); --force-layout decodes it as stereo anyway");
    }
  }
  const std::uint64_t frames = adp::stereo_frame_count(file.data_size());
  // The mix of the two decoded channels, by the rule every input is mixed
  // by, made a piece at a time: it is what is held, not the decodings.
  std::vector<std::int16_t> mix;
  mix.reserve(frames);
  mix.push_back(0);  // the starting state
  // Each channel's own codes, as a mono block, are a path the search is
  // measured against: where both channels are alike one of them is exact.
  std::vector<std::vector<std::uint8_t>> channels(2, std::vector<std::uint8_t>(adp::data_block_size(frames)));
  std::vector<std::int16_t> decoded;
  adp::StereoState states{};
  read_adp_pieces(file, threads, [&](std::uint64_t offset, std::span<const std::uint8_t> piece) {
    for (std::size_t at = 0; at < piece.size(); at += decoding::AdpInput::slice_bytes) {
      const auto slice = piece.subspan(at, std::min(decoding::AdpInput::slice_bytes, piece.size() - at));
      decoded.resize(2 * slice.size());
      states = adp::decode_stereo_continued(slice, decoded, states, threads);
      for (std::size_t f = 0; f < slice.size(); ++f) {
        const float frame[2] = {decoded[2 * f] / 32768.0f, decoded[2 * f + 1] / 32768.0f};
        mix.push_back(audio::to_sixteen_bits(audio::mean_of_channels(frame, 2)).value);
      }
    }
    for (std::size_t j = 0; j < piece.size(); ++j) {
      const std::uint64_t code = offset + j;  // the mono block holds an even number of them
      if (code / 2 >= channels[0].size()) break;
      adp::put_code(channels[0], code, adp::high_code(piece[j]));
      adp::put_code(channels[1], code, adp::low_code(piece[j]));
    }
  });
  const Encoded encoded = encode_mono(mix, threads, settings, channels);
  write_adp(job, encoded.block);
  const adp::Comparison& comparison = encoded.comparison;
  JobOutcome outcome;
  outcome.ok = true;
  outcome.audio_seconds = static_cast<double>(mix.size()) / adp::sample_rate;
  outcome.result = job.shown_input + " -> " + job.shown_output + ": " + seconds_text(outcome.audio_seconds) +
                   " of stereo mixed to mono, SNR " + comparison.snr_text() + " dB against the mix";
  outcome.fields = json_fields(outcome.audio_seconds, nullptr, nullptr, {&comparison}, "mono");
  return outcome;
}

}  // namespace adptool
