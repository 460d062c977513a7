// Running a batch of jobs: one worker per usable processor, each file on
// its own, or a single file on every processor. Results are printed in the
// order of the jobs, as they become known.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs.hpp"

namespace adptool {

struct JobOutcome {
  bool ok = false;
  std::string result;  // the line for standard output, on success
  std::string error;   // why it failed
  double audio_seconds = 0;
  // The figures of a success as JSON members ("clipped":0,"snr":"24.3",...),
  // for --json.
  std::string fields;
  bool up_to_date = false;      // nothing was made: the output already was
  bool output_existed = false;  // failed before any work: its output exists
};

struct BatchTotals {
  std::uint64_t succeeded = 0;
  std::uint64_t up_to_date = 0;
  std::uint64_t failed = 0;
  std::uint64_t outputs_existing = 0;  // of the failed
  std::string first_existing;          // the first of those in job order, as printed
  double audio_seconds = 0;
  double seconds = 0;
};

// `work` runs a job with the number of threads it may use; it reports its
// failure in the outcome, or by throwing.
using JobWork = std::function<JobOutcome(const Job& job, unsigned threads)>;

// With `json`, each job's result or failure is a JSON object on a line of
// its own (JSON Lines) instead of the text line; failures go to standard
// error as well. With `lines_are_the_product` (info), a closed standard
// output ends the run (platform::notice_a_closed_standard_output).
BatchTotals run_jobs(const std::vector<Job>& jobs, bool quiet, bool json, bool lines_are_the_product,
                     const JobWork& work);

// The summary line: "3 encoded, 1 failed, 2 skipped; 12.5 s of audio in 0.8 s".
std::string summary_line(const char* done_verb, const BatchTotals& totals, std::uint64_t skipped);
std::string summary_json(const BatchTotals& totals, std::uint64_t skipped);

}  // namespace adptool
