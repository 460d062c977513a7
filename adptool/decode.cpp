/*
 * Decodes one ADP file to WAV as a job. The layout is settled first, from the settings or by a
 * guess on the opened file; then the reference, if given, is loaded, and one request carries it
 * all to decoding::decode_file. A DecodeError becomes the outcome's error, while a failure to open
 * the file for the guess or to load the reference leaves as an exception.
 */
#include "decode.hpp"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "adp/adp.hpp"
#include "audio/mono_signal.hpp"
#include "decode_file.hpp"
#include "adp_file.hpp"
#include "layout.hpp"
#include "platform/shown_names.hpp"
#include "report.hpp"

namespace adptool {

// Stereo wins where both flags are set, as it does in decode_job.
std::string decoding_settings(const DecodeSettings& settings) {
  return std::string("decode ") + (settings.stereo ? "stereo" : settings.mono ? "mono" : "guessed");
}

JobOutcome decode_job(const Job& job, unsigned threads, const DecodeSettings& settings) {
  // The layout as asked, or guessed; with a reference, mono, which it is.
  bool stereo = settings.stereo;
  // When the layout is to be guessed, this text is only provisional and is replaced below.
  std::string layout = stereo ? "stereo, as asked" : settings.reference ? "mono, as the reference" : "mono, as asked";
  if (!settings.stereo && !settings.mono && !settings.reference) {
    decoding::AdpInput file;
    open_adp_file(job.input, file, "encode it with adptool encode");
    const adp::LayoutGuess guess = guess_from_start(file);
    stereo = guess.layout == adp::Layout::stereo;
    // Undecided is tested first: `stereo` is false for it too, and it would otherwise be reported
    // as a mono guess.
    layout = guess.layout == adp::Layout::undecided ? "mono, undecided" : stereo ? "stereo, guessed" : "mono, guessed";
    if (guess.layout == adp::Layout::undecided) {
      std::fprintf(
          stderr,
          "adptool: warning: %s: could not tell mono from stereo; decoding as mono (--mono or --stereo chooses)\n",
          job.shown_input.c_str());
    }
  }
  decoding::DecodeRequest request;
  request.input = job.input;
  // A WAV on standard output knows its length before its first byte: it
  // streams as any other file is written.
  request.output = job.output == "-" ? "/dev/stdout" : job.output;
  request.stereo = stereo;
  request.reference = settings.reference;
  request.threads = threads;
  request.shown_name = platform::shown_name;
  request.existing = job.replace ? platform::Existing::replace : platform::Existing::keep;
  request.output_time = job.output_time;
  request.strict_header = true;
  // The reference read as encode reads it: any format, mixed, resampled.
  audio::MonoSignal reference;
  // Loaded before decode_file runs, so that an unreadable reference ends the job before any output
  // is begun.
  if (settings.reference) {
    try {
      reference = audio::load_mono(*settings.reference);
    } catch (const audio::LoadError& error) {
      throw std::runtime_error("cannot read the reference " + platform::shown_name(*settings.reference) + " (" +
                               error.what() + ")");
    }
    // `reference` is declared outside this block, so its samples are still there while decode_file
    // runs.
    request.reference_samples = reference.samples;
  }
  JobOutcome outcome;
  try {
    const decoding::DecodeResult result = decoding::decode_file(
        request, [](const std::string& warning) { std::fprintf(stderr, "adptool: %s\n", warning.c_str()); });
    outcome.ok = true;
    // The cast keeps the fraction: 33075 frames at 22050 Hz are 1.5 seconds, not 1.
    outcome.audio_seconds = static_cast<double>(result.frames) / adp::sample_rate;
    outcome.result =
        job.shown_input + " -> " + job.shown_output + " (" + layout + "): " + decoding::decoded_text(request, result);
    if (result.comparison) {
      outcome.result += "; " + decoding::snr_text(platform::shown_name(*request.reference), *result.comparison);
    }
    std::vector<const adp::Comparison*> compared;
    if (result.comparison) compared.push_back(&*result.comparison);
    // The two nulls stand where encoding passes its source and mending details. `compared` points
    // into `result`, so the fields are made while that is in scope.
    outcome.fields = json_fields(outcome.audio_seconds, nullptr, nullptr, compared, stereo ? "stereo" : "mono");
  } catch (const decoding::DecodeError& error) {
    outcome.error = error.per_file();
  }
  return outcome;
}

}  // namespace adptool
