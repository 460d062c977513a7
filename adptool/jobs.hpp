// From what the user names on the command line to a list of jobs: one input
// file and the output it becomes each.
//
// A folder is walked recursively; in it, only the files against which
// `unwanted` gives no reason (by extension) are jobs, and the rest are
// counted as skipped, with the reason. A file
// named on the command line is always a job. With one input file, `-o`
// names the output file (or a folder to put it in); with several inputs or
// a folder, `-o` names a folder that mirrors the inputs' subfolders.
// Without `-o`, each output goes beside its input, its extension replaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_file.hpp"

namespace adptool {

struct Job {
  std::string input;
  std::string output;                     // empty for a job that writes nothing
  std::string shown_input, shown_output;  // as they are printed (platform/shown_names.hpp)
  bool replace = false;                   // an existing output file may be replaced (--force)
  std::string refused;  // why the job cannot run (its output would replace an input, ...); empty when it can
  // The time of last change its output file gets (update.hpp).
  std::optional<platform::FileTime> output_time;
  bool up_to_date = false;     // --update: its output is already what this run would make
  bool output_exists = false;  // its output exists, and neither --force nor --update may replace it
};

struct JobList {
  std::vector<Job> jobs;
  std::uint64_t skipped = 0;             // entries of folders that are not of the kind wanted
  std::vector<std::string> skipped_why;  // "music/notes.txt: not a sound file", for --verbose
  std::vector<std::string> problems;     // inputs that do not exist
};

// Without an `output_extension` the jobs write nothing (info): their outputs
// stay empty. "-" as the only input is standard input, and needs `-o`; "-"
// as the output is standard output. Neither names a file. A named folder
// that holds none of the `wanted_files` ("sound files") is a problem of its
// own. Of several inputs, each folder's files go under -o in a folder of
// its name; one input's output named with a separator at its end goes into
// that folder.
JobList plan_jobs(const std::vector<std::string>& inputs, const std::optional<std::string>& output_option,
                  const std::optional<std::string>& output_extension,
                  const std::function<std::string(const std::filesystem::path&)>& unwanted,
                  const std::string& wanted_files);

// The path as UTF-8, and back, on every platform.
std::string utf8(const std::filesystem::path& path);
std::filesystem::path from_utf8(const std::string& text);
// ASCII letters in lower case; a name's extension so, without its dot ("wav").
std::string lowered(std::string text);
std::string lower_extension(const std::filesystem::path& path);

}  // namespace adptool
