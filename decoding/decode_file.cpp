#include "decode_file.hpp"

#include <algorithm>
#include <span>

#include "adp/decoder.hpp"
#include "adp/format.hpp"
#include "adp/wav.hpp"
#include "platform/memory.hpp"
#include "platform/output_file.hpp"
#include "platform/processors.hpp"
#include "whole_file.hpp"

namespace decoding {

namespace {

// The texts for each way a file operation can fail, in one place: what was
// done to which file, and the system's reason.
void check(const platform::Status& status, const std::string& path) {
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
  throw DecodeError(what + path + ": " + status.reason());
}

// A whole file, at least `minimum` bytes long, or a failure naming it as `shown`.
WholeFile read_file(const std::string& path, const std::string& shown, std::uint64_t minimum, const char* too_short,
                    unsigned threads) {
  WholeFile file = read_whole_file(path, minimum, threads);
  switch (file.problem) {
    case WholeFile::Problem::none: break;
    case WholeFile::Problem::cannot_read: check(file.status, shown); break;
    case WholeFile::Problem::too_short: throw DecodeError(shown + " " + too_short);
    case WholeFile::Problem::no_memory: throw DecodeError("not enough memory for " + shown);
  }
  return file;
}

}  // namespace

DecodeResult decode_file(const DecodeRequest& request, const std::function<void(const std::string&)>& warn) {
  const auto shown = [&](const std::string& path) { return request.shown_name ? request.shown_name(path) : path; };
  const std::string input = shown(request.input);
  const WholeFile file =
      read_file(request.input, input, adp::header_size, "is shorter than the 16-byte ADP header", request.threads);
  const std::uint64_t data_size = file.size - adp::header_size;
  const std::uint32_t stated = adp::length_field(file.bytes.get());
  if (stated != data_size) {
    warn("warning: the header of " + input + " gives " + std::to_string(stated) + " data bytes but " +
         std::to_string(data_size) + " follow it; decoding those");
  }

  DecodeResult result;
  const std::uint16_t channels = request.stereo ? 2 : 1;
  result.frames = request.stereo ? adp::stereo_frame_count(data_size) : adp::mono_sample_count(data_size);
  if (result.frames * channels * 2 > adp::max_wav_data_size) {
    throw DecodeError(input + " decodes to more sound than a WAV file can hold");
  }
  const platform::Bytes sample_bytes = platform::allocate_bytes(result.frames * channels * 2);
  if (!sample_bytes) throw DecodeError("not enough memory to decode " + input);
  const std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(sample_bytes.get()), result.frames * channels);
  const std::span<const std::uint8_t> block = file.span().subspan(adp::header_size);
  // The original, taken from offset 44 on as wavsquash takes it, is read
  // now: a failure leaves no output.
  WholeFile original;
  std::uint64_t original_samples = 0;
  if (request.reference) {
    original = read_file(*request.reference, shown(*request.reference), adp::wav_header_size,
                         "is shorter than a 44-byte WAV header", request.threads);
    original_samples = (original.size - adp::wav_header_size) / 2;
    result.comparison.emplace();
  }

  // Samples are written out as the decoder finishes them, while it decodes
  // the rest: the file is four times the size of the input.
  const auto header = adp::wav_header(channels, result.frames);
  const auto written = platform::write_output(request.output, [&](platform::OutputFile& out) {
    out.write(header.data(), header.size());
    std::uint64_t done = 0;
    const adp::SamplesReady write_ready = [&](std::uint64_t end) {
      const std::span<std::int16_t> part = samples.subspan(done, end - done);
      if (result.comparison && done < original_samples) {
        const std::uint64_t compared = std::min(original_samples, end) - done;
        result.comparison->add_little_endian(original.bytes.get() + adp::wav_header_size + 2 * done,
                                             part.first(compared));
      }
      adp::to_little_endian(part);
      out.write(part.data(), part.size_bytes());  // after a failure, does nothing
      done = end;
    };
    if (request.stereo) {
      adp::decode_stereo(block, samples, request.threads, write_ready);
    } else {
      adp::decode_mono(block, samples, request.threads, write_ready);
    }
  });
  check(written, shown(request.output));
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
