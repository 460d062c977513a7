#include "decode.hpp"

#include <cstdio>

#include "decode_file.hpp"
#include "report.hpp"

namespace adptool {

JobOutcome decode_job(const Job& job, unsigned threads, const DecodeSettings& settings) {
  decoding::DecodeRequest request;
  request.input = job.input;
  request.output = job.output;
  request.stereo = settings.stereo;
  request.reference = settings.reference;
  request.threads = threads;
  JobOutcome outcome;
  try {
    const decoding::DecodeResult result = decoding::decode_file(
        request, [](const std::string& warning) { std::fprintf(stderr, "adptool: %s\n", warning.c_str()); });
    outcome.ok = true;
    outcome.audio_seconds = static_cast<double>(result.frames) / 22050;
    std::string line = decoding::wrote_line(request, result);
    line.pop_back();                                       // its line break
    outcome.result = job.input + " -> " + line.substr(6);  // without "Wrote "
    if (result.comparison) {
      std::string snr = decoding::snr_line(*request.reference, *result.comparison);
      snr.pop_back();
      outcome.result += "; " + snr;
    }
  } catch (const decoding::DecodeError& error) {
    outcome.error = error.what();
  }
  return outcome;
}

}  // namespace adptool
