// adp2wav: decodes an ADP file back to a 22050 Hz 16-bit PCM WAV file, to
// listen to what the game will play, and with --reference measures how close
// it is to the WAV file it was encoded from.
//
// Results go to standard output; warnings and errors to standard error.
// Status: 0 on success and for --help, 1 on a failure, 2 for a usage error.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "adp/decoder.hpp"
#include "adp/format.hpp"
#include "adp/pcm.hpp"
#include "adp/wav.hpp"
#include "platform/arguments.hpp"
#include "platform/input_file.hpp"
#include "platform/output_file.hpp"
#include "platform/memory.hpp"
#include "platform/processors.hpp"

namespace {

constexpr char usage[] =
    "Usage: adp2wav [--stereo] [--reference original.wav] <input.adp> <output.wav>\n"
    "\n"
    "Decodes a mono ADP file (or with --stereo a stereo one, one instant per byte,\n"
    "high nibble first channel) into a 22050 Hz 16-bit PCM WAV file.\n"
    "  --reference original.wav  also print the signal-to-noise ratio of the decoded\n"
    "                            sound against the WAV file it was encoded from (mono)\n"
    "  --help                    print this text\n";

struct Arguments {
  bool stereo = false;
  std::optional<std::string> reference;
  std::vector<std::string> paths;
};

[[noreturn]] void usage_error(const std::string& problem) {
  std::fprintf(stderr, "adp2wav: %s\n%s", problem.c_str(), usage);
  std::exit(2);
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "adp2wav: %s\n", message.c_str());
  std::exit(1);
}

// What goes to standard output is the result: when it cannot be written,
// the run has failed.
void finish_standard_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno != 0 ? errno : EIO;
    fail("cannot write standard output: " + std::generic_category().message(error));
  }
}

Arguments parse(const std::vector<std::string>& words) {
  Arguments arguments;
  bool options_end = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view argument = words[i];
    if (options_end || argument.empty() || argument[0] != '-' || argument == "-") {
      arguments.paths.emplace_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--help" || argument == "-h") {
      std::printf("%s", usage);
      finish_standard_output();
      std::exit(0);
    } else if (argument == "--stereo") {
      arguments.stereo = true;
    } else if (argument == "--reference") {
      if (i + 1 == words.size()) usage_error("--reference needs the original WAV file");
      arguments.reference = words[++i];
    } else {
      usage_error("unknown option " + std::string(argument));
    }
  }
  if (arguments.paths.size() != 2) usage_error("expected an input ADP file and an output WAV file");
  if (arguments.stereo && arguments.reference) usage_error("--reference compares mono sound only");
  return arguments;
}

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
  fail(what + path + ": " + status.reason());
}

// A whole file, at least `minimum` bytes long, or a failure naming it.
platform::Bytes read_file(const std::string& path, std::uint64_t minimum, const char* too_short, std::uint64_t& size) {
  platform::InputFile file;
  check(file.open(path), path);
  const platform::Result<std::uint64_t> length = file.length();
  check(length.status, path);
  if (length.value < minimum) fail(path + " " + too_short);
  size = length.value;
  platform::Bytes bytes = platform::allocate_bytes(size);
  if (!bytes) fail("not enough memory for " + path);
  check(file.read_exact(0, bytes.get(), size, platform::usable_processors()), path);
  return bytes;
}

// The decoded sound against the original over the samples both have, the
// original's taken from offset 44 on as wavsquash takes them; fed the
// decoded samples a part at a time, in order.
class Comparison {
 public:
  explicit Comparison(const std::string& reference) {
    std::uint64_t size = 0;
    original_ = read_file(reference, adp::wav_header_size, "is shorter than a 44-byte WAV header", size);
    original_samples_ = (size - adp::wav_header_size) / 2;
  }
  // Decoded samples `first`, first + 1, ...
  void add(std::uint64_t first, std::span<const std::int16_t> decoded) {
    const std::uint8_t* pcm = original_.get() + adp::wav_header_size;
    const std::uint64_t end = std::min<std::uint64_t>(original_samples_, first + decoded.size());
    for (std::uint64_t i = first; i < end; ++i) {
      const int x = adp::sample_at(pcm, i);
      const int error = x - decoded[i - first];
      signal_ += static_cast<double>(x) * x;
      noise_ += static_cast<double>(error) * error;
      peak_error_ = std::max(peak_error_, std::abs(error));
    }
    if (end > first) samples_ = end;
  }
  void report(const std::string& reference) const {
    if (samples_ == 0) {
      std::printf("SNR against %s: nothing to compare, no sample is in both files\n", reference.c_str());
      return;
    }
    char ratio[32] = "inf";  // no error at all
    if (noise_ > 0 && signal_ == 0) {
      std::snprintf(ratio, sizeof ratio, "-inf");
    } else if (noise_ > 0) {
      std::snprintf(ratio, sizeof ratio, "%.1f", 10 * std::log10(signal_ / noise_));
    }
    std::printf("SNR against %s: %s dB over %llu %s, peak absolute error %d\n", reference.c_str(), ratio,
                static_cast<unsigned long long>(samples_), samples_ == 1 ? "sample" : "samples", peak_error_);
  }

 private:
  platform::Bytes original_;
  std::uint64_t original_samples_ = 0;
  std::uint64_t samples_ = 0;
  double signal_ = 0;  // sum of squared original samples
  double noise_ = 0;   // sum of squared differences
  int peak_error_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  platform::report_write_signals_as_errors();
  const Arguments arguments = parse(platform::utf8_arguments(argc, argv));
  const std::string& input = arguments.paths[0];
  const std::string& output = arguments.paths[1];

  std::uint64_t file_size = 0;
  const platform::Bytes file = read_file(input, adp::header_size, "is shorter than the 16-byte ADP header", file_size);
  const std::uint64_t data_size = file_size - adp::header_size;
  const std::uint32_t stated = adp::length_field(file.get());
  if (stated != data_size) {
    std::fprintf(stderr, "adp2wav: warning: the header of %s gives %lu data bytes but %llu follow it; decoding those\n",
                 input.c_str(), static_cast<unsigned long>(stated), static_cast<unsigned long long>(data_size));
  }

  const std::uint16_t channels = arguments.stereo ? 2 : 1;
  const std::uint64_t frames =
      arguments.stereo ? adp::stereo_frame_count(data_size) : adp::mono_sample_count(data_size);
  if (frames * channels * 2 > adp::max_wav_data_size) fail(input + " decodes to more sound than a WAV file can hold");
  const platform::Bytes sample_bytes = platform::allocate_bytes(frames * channels * 2);
  if (!sample_bytes) fail("not enough memory to decode " + input);
  const std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(sample_bytes.get()), frames * channels);
  const std::span<const std::uint8_t> block(file.get() + adp::header_size, data_size);
  std::optional<Comparison> comparison;  // read now: a failure leaves no output
  if (arguments.reference) comparison.emplace(*arguments.reference);

  // Samples are written out as the decoder finishes them, while it decodes
  // the rest: the file is four times the size of the input.
  const unsigned threads = platform::usable_processors();
  const auto header = adp::wav_header(channels, frames);
  const auto written = platform::write_output(output, [&](platform::OutputFile& file) {
    file.write(header.data(), header.size());
    std::uint64_t done = 0;
    const adp::SamplesReady write_ready = [&](std::uint64_t end) {
      const std::span<std::int16_t> part = samples.subspan(done, end - done);
      if (comparison) comparison->add(done, part);
      adp::to_little_endian(part);
      file.write(part.data(), part.size_bytes());  // after a failure, does nothing
      done = end;
    };
    if (arguments.stereo) {
      adp::decode_stereo(block, samples, threads, write_ready);
    } else {
      adp::decode_mono(block, samples, threads, write_ready);
    }
  });
  check(written, output);
  std::printf("Wrote %s: %llu %s at 22050 Hz\n", output.c_str(), static_cast<unsigned long long>(frames),
              arguments.stereo ? "frames of two channels" : "samples");
  if (comparison) comparison->report(*arguments.reference);
  finish_standard_output();
  return 0;
}
