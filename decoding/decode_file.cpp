#include "decode_file.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "adp/adp.hpp"
#include "platform/input_file.hpp"
#include "platform/memory.hpp"
#include "platform/output_file.hpp"
#include "platform/processors.hpp"
#include "adp_input.hpp"

namespace decoding {

namespace {

// Which file an operation failed on, for adptool's words.
enum class Role { input, reference, output };

// The texts for each way a file operation can fail, in one place: what was
// done to which file, and the system's reason.
void check(const platform::Status& status, const std::string& path, Role role) {
  using Kind = platform::Status::Kind;
  const char* what = "";
  switch (status.kind) {
    case Kind::ok: return;
    case Kind::cannot_open:
    case Kind::not_a_regular_file: what = "cannot open "; break;
    case Kind::read_error:
    case Kind::ended_early: what = "cannot read "; break;
    case Kind::cannot_create: what = "cannot create "; break;
    case Kind::write_error: what = "cannot write "; break;
  }
  const std::string reason = status.reason();
  const std::string per_file = role == Role::input       ? platform::cannot_read_it(reason)
                               : role == Role::reference ? "cannot read the reference " + path + " (" + reason + ")"
                                                         : platform::cannot_write(path, reason);
  throw DecodeError(what + path + ": " + reason, per_file);
}

// A failure of the input that the line names already: the path first for
// adp2wav, left out for adptool.
[[noreturn]] void fail(const std::string& path, const std::string& text) { throw DecodeError(path + " " + text, text); }

}  // namespace

DecodeResult decode_file(const DecodeRequest& request, const std::function<void(const std::string&)>& warn) {
  const auto shown = [&](const std::string& path) { return request.shown_name ? request.shown_name(path) : path; };
  const std::string input = shown(request.input);
  AdpInput adp_file;
  switch (adp_file.open(request.input)) {
    case AdpInput::Problem::none: break;
    case AdpInput::Problem::cannot_read: check(adp_file.status(), input, Role::input); break;
    case AdpInput::Problem::too_short: fail(input, "is shorter than the 16-byte ADP header");
  }
  if (request.strict_header && adp_file.other_format() != nullptr) {
    fail(input, "is " + std::string(adp_file.other_format()) + " file, not ADP: encode it with adptool encode");
  }
  for (const std::string& warning : adp_file.header_warnings(input, request.strict_header)) warn(warning);
  const std::uint64_t data_size = adp_file.data_size();

  DecodeResult result;
  const std::uint16_t channels = request.stereo ? 2 : 1;
  result.frames = request.stereo ? adp::stereo_frame_count(data_size) : adp::mono_sample_count(data_size);
  if (result.frames * channels * 2 > adp::max_wav_data_size) {
    fail(input, "decodes to more sound than a WAV file can hold");
  }
  // The original, taken from offset 44 on as wavsquash takes it, is opened
  // now, so that a failure leaves no output, and read as the samples come.
  platform::InputFile original;
  std::uint64_t original_samples = 0;
  if (request.reference_samples) {
    original_samples = request.reference_samples->size();
    result.comparison.emplace();
  } else if (request.reference) {
    const std::string reference = shown(*request.reference);
    check(original.open(*request.reference), reference, Role::reference);
    const platform::Result<std::uint64_t> length = original.length();
    check(length.status, reference, Role::reference);
    if (length.value < adp::wav_header_size) {
      throw DecodeError(reference + " is shorter than a 44-byte WAV header",
                        "the reference " + reference + " is shorter than a 44-byte WAV header");
    }
    original_samples = (length.value - adp::wav_header_size) / 2;
    result.comparison.emplace();
  }

  // A piece of the data block at a time, each decoded on the threads from
  // the state the one before ended in; mono samples are written out as the
  // decoder finishes them, while it decodes the rest.
  // Not zeroed first: every sample is written before it is read.
  const std::uint64_t piece = std::max<std::uint64_t>(request.piece_bytes, 1);
  const std::uint64_t most = std::max<std::uint64_t>(2 * std::min(piece, data_size), channels);
  const platform::Bytes sample_bytes = platform::allocate_bytes(2 * most);
  if (!sample_bytes) throw DecodeError("not enough memory to decode " + input, "not enough memory to decode it");
  std::span<std::int16_t> samples;
  std::vector<std::uint8_t> original_piece;
  const auto header = adp::wav_header(channels, result.frames);
  const auto written = platform::write_output(
      request.output,
      [&](platform::OutputFile& out) {
        if (request.output_time) out.set_modified_time(*request.output_time);
        out.write(header.data(), header.size());
        std::uint64_t sample_index = 0;  // of the first in `samples`, over the whole decoding
        // Writes samples [done, end) of the buffer, compared with the original first.
        const auto write = [&](std::size_t done, std::size_t end) {
          const std::span<std::int16_t> part = samples.subspan(done, end - done);
          const std::uint64_t first = sample_index + done;
          if (result.comparison && first < original_samples && request.reference_samples) {
            const auto compared =
                static_cast<std::size_t>(std::min<std::uint64_t>(original_samples - first, part.size()));
            result.comparison->add(request.reference_samples->subspan(first, compared), part.first(compared));
          } else if (result.comparison && first < original_samples) {
            const auto compared =
                static_cast<std::size_t>(std::min<std::uint64_t>(original_samples - first, part.size()));
            original_piece.resize(2 * compared);
            check(original.read_exact(adp::wav_header_size + 2 * first, original_piece.data(), original_piece.size()),
                  shown(*request.reference), Role::reference);
            result.comparison->add_little_endian(original_piece.data(), part.first(compared));
          }
          adp::to_little_endian(part);
          out.write(part.data(), part.size_bytes());  // after a failure, does nothing
        };
        // The first sample (frame) is the starting state.
        samples = {reinterpret_cast<std::int16_t*>(sample_bytes.get()), channels};
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
        write(0, channels);
        sample_index = channels;
        adp::CodecState state{0, 0};
        adp::StereoState states{};
        const bool read = adp_file.for_each_piece(
            request.threads,
            [&](std::uint64_t, std::span<const std::uint8_t> bytes) {
              samples = {samples.data(), 2 * bytes.size()};
              if (request.stereo) {
                states = adp::decode_stereo_continued(bytes, samples, states, request.threads);
                write(0, samples.size());
              } else {
                std::size_t done = 0;
                state = adp::decode_mono_continued(bytes, samples, state, request.threads, [&](std::uint64_t end) {
                  write(done, end);
                  done = end;
                });
              }
              sample_index += samples.size();
            },
            piece);
        if (!read) check(adp_file.status(), input, Role::input);  // the output is then discarded
      },
      request.existing);
  if (written.error == std::errc::file_exists) {
    const std::string text = shown(request.output) + " exists; --force replaces it";
    throw DecodeError(text, text);
  }
  check(written, shown(request.output), Role::output);
  return result;
}

std::string decoded_text(const DecodeRequest& request, const DecodeResult& result) {
  return std::to_string(result.frames) + (request.stereo ? " frames of two channels" : " samples") + " at " +
         std::to_string(adp::sample_rate) + " Hz";
}

std::string snr_text(const std::string& reference, const adp::Comparison& comparison) {
  if (comparison.samples() == 0) return "SNR against " + reference + ": nothing to compare, no sample is in both files";
  return "SNR against " + reference + ": " + comparison.snr_text() + " dB over " +
         std::to_string(comparison.samples()) + (comparison.samples() == 1 ? " sample" : " samples") +
         ", peak absolute error " + std::to_string(comparison.peak_error());
}

}  // namespace decoding
