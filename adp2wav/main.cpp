// adp2wav: decodes an ADP file back to a 22050 Hz 16-bit PCM WAV file, to
// listen to what the game will play, and with --reference measures how close
// it is to the WAV file it was encoded from.
//
// Results go to standard output; warnings and errors to standard error.
// Status: 0 on success and for --help and --version, 1 on a failure, 2 for a usage error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode_file.hpp"
#include "platform/arguments.hpp"
#include "platform/output_file.hpp"
#include "platform/processors.hpp"
#include "platform/shown_names.hpp"
#include "platform/standard_output.hpp"

namespace {

constexpr char usage[] =
    "Usage: adp2wav [--stereo] [--reference original.wav] <input.adp> <output.wav>\n"
    "\n"
    "Decodes a mono ADP file (or with --stereo a stereo one, one instant per byte,\n"
    "high nibble first channel) into a 22050 Hz 16-bit PCM WAV file.\n"
    "  --reference original.wav  also print the signal-to-noise ratio of the decoded\n"
    "                            sound against the WAV file it was encoded from (mono)\n"
    "  --help                    print this text\n"
    "  --version                 print the version\n";

struct Arguments {
  bool stereo = false;
  std::optional<std::string> reference;
  std::vector<std::string> paths;
};

// Does not return, so the parser can call it in the middle of a branch and go on as if the problem
// could not occur.
[[noreturn]] void usage_error(const std::string& problem) {
  std::fprintf(stderr, "adp2wav: %s\n%s", problem.c_str(), usage);
  std::exit(2);
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "adp2wav: %s\n", message.c_str());
  std::exit(1);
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
      std::exit(platform::finish_standard_output("adp2wav", 0));
    } else if (argument == "--version") {
      std::printf("adp2wav %s\n", ADPTOOLS_VERSION);
      std::exit(platform::finish_standard_output("adp2wav", 0));
    } else if (argument == "--stereo") {
      arguments.stereo = true;
    } else if (argument == "--reference") {
      if (i + 1 == words.size()) usage_error("--reference needs the original WAV file");
      arguments.reference = words[++i];
    } else {
      usage_error("unknown option " + platform::shown_name(argument));
    }
  }
  if (arguments.paths.size() != 2) usage_error("expected an input ADP file and an output WAV file");
  if (arguments.stereo && arguments.reference) usage_error("--reference compares mono sound only");
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  platform::report_write_signals_as_errors();
  const Arguments arguments = parse(platform::utf8_arguments(argc, argv));
  decoding::DecodeRequest request;
  request.input = arguments.paths[0];
  request.output = arguments.paths[1];
  request.stereo = arguments.stereo;
  request.reference = arguments.reference;
  request.threads = platform::usable_processors();
  // A name that would act on the terminal is printed quoted.
  request.shown_name = platform::shown_name;
  decoding::DecodeResult result;
  try {
    result = decoding::decode_file(
        request, [](const std::string& warning) { std::fprintf(stderr, "adp2wav: %s\n", warning.c_str()); });
  } catch (const decoding::DecodeError& error) {
    fail(error.what());
  }
  std::printf("Wrote %s: %s\n", platform::shown_name(request.output).c_str(),
              decoding::decoded_text(request, result).c_str());
  if (result.comparison) {
    std::printf("%s\n", decoding::snr_text(platform::shown_name(*request.reference), *result.comparison).c_str());
  }
  return platform::finish_standard_output("adp2wav", 0);
}
