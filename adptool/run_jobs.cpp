/*
 * Runs a batch of jobs on a pool of threads and reports each in job order. Workers claim jobs from
 * a shared counter, settle each as refused, up to date, existing, failed or done, then store the
 * outcome and add it to the totals under one mutex. Whichever worker fills the next gap prints the
 * outcomes that are ready. Once the threads are joined, the pending folders are synced and the
 * time taken. The summary functions then turn the totals into one line of text or JSON.
 */
#include "run_jobs.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <mutex>
#include <new>
#include <thread>

#include "platform/shown_names.hpp"
#include "platform/folders.hpp"
#include "platform/console.hpp"
#include "platform/descriptors.hpp"
#include "platform/output_file.hpp"
#include "platform/processors.hpp"
#include "platform/standard_output.hpp"
#include "progress.hpp"

namespace adptool {

namespace {

std::string json_line(const Job& job, const JobOutcome& outcome) {
  std::string line = "{";
  line.append(platform::json_name_fields(job.input, "input"));
  if (!job.output.empty()) line.append(",").append(platform::json_name_fields(job.output, "output"));
  // Tested before `ok`, because run_jobs sets both for an output that is up to date.
  if (outcome.up_to_date) {
    line.append(",\"status\":\"up to date\"");
  } else if (outcome.ok) {
    line.append(",\"status\":\"ok\"");
    // `fields` must already be valid JSON members with no leading comma: it goes in as it is.
    if (!outcome.fields.empty()) line.append(",").append(outcome.fields);
  } else {
    line.append(",\"status\":\"failed\",").append(platform::json_name_fields(outcome.error, "error"));
  }
  return line.append("}");
}

}  // namespace

BatchTotals run_jobs(const std::vector<Job>& jobs, bool quiet, bool json, bool lines_are_the_product,
                     const JobWork& work) {
  const auto start = std::chrono::steady_clock::now();
  const unsigned processors = std::max(platform::usable_processors(), 1u);
  // A job holds its input, its output and a reference at most open at once;
  // under a low open-file limit fewer workers run, and nothing fails.
  constexpr std::uint64_t descriptors_per_job = 3, descriptors_kept_free = 2;
  const std::uint64_t free = platform::free_descriptors();
  // The comparison also keeps the unsigned subtraction from wrapping when fewer than two are free.
  // With 20 free, (20 - 2) / 3 gives 6 workers; with 5 or fewer, still 1.
  const std::uint64_t affordable =
      free > descriptors_kept_free + descriptors_per_job ? (free - descriptors_kept_free) / descriptors_per_job : 1;
  // Zero for an empty batch: no thread is started, and the calling thread's worker finds nothing
  // to claim.
  const std::size_t workers = std::min<std::size_t>({processors, jobs.size(), affordable});
  // A lone worker passes every processor to its job, also when descriptors rather than the number
  // of jobs held the count to one.
  const unsigned threads_per_job = workers == 1 ? processors : 1;

  platform::sync_folders_at_the_end();  // once for the batch, not once a file
  BatchTotals totals;
  std::vector<JobOutcome> outcomes(jobs.size());
  std::vector<bool> finished(jobs.size(), false);
  std::size_t next_to_print = 0;
  std::mutex results;
  Progress progress(!quiet && platform::is_terminal(platform::Stream::error), jobs.size());

  // Prints, in job order, every outcome that is ready; under `results`.
  auto print_ready = [&] {
    // If job 2 ends first it waits; job 0 is printed when it ends, and the end of job 1 then
    // prints 1 and 2 together.
    while (next_to_print < jobs.size() && finished[next_to_print]) {
      const Job& job = jobs[next_to_print];
      const JobOutcome& outcome = outcomes[next_to_print];
      // The old count is 0 only once, and outcomes pass here in job order, so this keeps the
      // earliest job, not the first to finish.
      if (outcome.output_existed && totals.outputs_existing++ == 0) totals.first_existing = job.shown_output;
      progress.around([&] {
        // Where the output is standard output, the lines go beside it.
        std::FILE* lines = job.output == "-" ? stderr : stdout;
        // JSON lines are written even when `quiet`, which silences only the text of successes.
        if (json) {
          std::fprintf(lines, "%s\n", json_line(job, outcome).c_str());
        } else if (outcome.ok && !quiet) {
          std::fprintf(lines, "%s\n", outcome.result.c_str());
        }
        // A closed pipe ends info's run here, not after every file.
        platform::notice_a_closed_standard_output(lines_are_the_product);
        // Outputs that exist are told of once, at the end (main).
        if (!outcome.ok && !outcome.output_existed) {
          std::fprintf(stderr, "adptool: %s: %s\n", job.shown_input.c_str(), outcome.error.c_str());
        }
      });
      ++next_to_print;
    }
  };

  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The atomic increment gives each index to one worker; a worker stops at its first index past
    // the end.
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      JobOutcome outcome;
      const Job& job = jobs[i];
      const std::filesystem::path folder = from_utf8(job.output).parent_path();
      const bool work_to_do = job.refused.empty() && !job.up_to_date && !job.output_exists;
      platform::Status folder_made;
      // Only a job that will be worked on gets its folder made, so a refused or skipped one leaves
      // none behind. A bare name such as "a.adp" has no parent and needs none.
      if (work_to_do && !folder.empty()) folder_made = platform::make_output_folders(utf8(folder));
      if (!job.refused.empty()) {
        outcome.error = job.refused;
      } else if (job.up_to_date) {
        outcome.ok = outcome.up_to_date = true;
        outcome.result = job.shown_input + " -> " + job.shown_output + ": up to date";
      } else if (job.output_exists) {
        outcome.output_existed = true;
        outcome.error = job.shown_output + " exists";
      } else if (!folder_made.ok()) {
        outcome.error =
            "cannot make the folder " + platform::shown_name(utf8(folder)) + " (" + folder_made.reason() + ")";
      } else {
        try {
          outcome = work(jobs[i], threads_per_job);
        } catch (const std::bad_alloc&) {
          outcome = {};
          outcome.error = "not enough memory for it";
        } catch (const std::exception& error) {
          outcome = {};
          outcome.error = error.what();
        }
      }
      progress.file_done(outcome.audio_seconds);
      // Held to the end of the iteration, so totals, outcomes and printing change together, while
      // the work itself runs outside it.
      const std::lock_guard<std::mutex> lock(results);
      (outcome.up_to_date ? totals.up_to_date : outcome.ok ? totals.succeeded : totals.failed) += 1;
      totals.audio_seconds += outcome.audio_seconds;
      outcomes[i] = std::move(outcome);
      // A vector<bool> packs neighbouring flags into shared storage, so even writes to different
      // jobs need the lock.
      finished[i] = true;
      print_ready();
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is a worker too: 4 workers mean 3 new threads. If one
  // cannot be started, the shared counter lets the others take its jobs.
  for (std::size_t t = 1; t < workers; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::exception&) {
      break;  // fewer workers
    }
  }
  worker();
  for (std::thread& thread : pool) thread.join();
  // After the joins, when no worker can still add a folder; its time counts in `seconds`.
  platform::sync_pending_folders();
  totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return totals;
}

// `skipped` comes from the caller, since the totals hold only jobs that were run here.
std::string summary_json(const BatchTotals& totals, std::uint64_t skipped) {
  char line[256];
  std::snprintf(line, sizeof line,
                "{\"summary\":{\"succeeded\":%llu,\"failed\":%llu,\"skipped\":%llu,\"audio_seconds\":%.1f,"
                "\"seconds\":%.1f,\"up_to_date\":%llu,\"schema\":2}}",
                static_cast<unsigned long long>(totals.succeeded), static_cast<unsigned long long>(totals.failed),
                static_cast<unsigned long long>(skipped), totals.audio_seconds, totals.seconds,
                static_cast<unsigned long long>(totals.up_to_date));
  return line;
}

std::string summary_line(const char* done_verb, const BatchTotals& totals, std::uint64_t skipped) {
  char line[256];
  char up_to_date[48] = "";
  // Left empty at zero, so the phrase vanishes; otherwise it follows the verb: "3 encoded, 5 up to
  // date, 1 failed".
  if (totals.up_to_date > 0) {
    std::snprintf(up_to_date, sizeof up_to_date, ", %llu up to date",
                  static_cast<unsigned long long>(totals.up_to_date));
  }
  std::snprintf(line, sizeof line, "%llu %s%s, %llu failed, %llu skipped; %.1f s of audio in %.1f s",
                static_cast<unsigned long long>(totals.succeeded), done_verb, up_to_date,
                static_cast<unsigned long long>(totals.failed), static_cast<unsigned long long>(skipped),
                totals.audio_seconds, totals.seconds);
  return line;
}

}  // namespace adptool
