#include "jobs.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <system_error>

#include "platform/shown_names.hpp"
#include "platform/folders.hpp"
#include "platform/input_file.hpp"
#include "platform/known_files.hpp"

namespace adptool {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string lower_extension(const fs::path& path) {
  std::string extension = utf8(path.extension());
  if (!extension.empty()) extension.erase(0, 1);
  return lowered(extension);
}

namespace {

// A path to compare by: absolute and normalised, whether it exists or not.
fs::path identity(const fs::path& path) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(path, error);
  return error ? fs::absolute(path).lexically_normal() : canonical;
}

// The same for the many files of a few folders: a name that is no link is
// its folder's identity and its name, and each folder is resolved once (on
// Windows, resolving a path asks the system's mount manager, a round trip
// to another process under Wine, for every file of a batch).
class Identities {
 public:
  fs::path of(const fs::path& path) {
    std::error_code error;
    const fs::path name = path.filename();
    const fs::file_type type = fs::symlink_status(path, error).type();  // not_found for an output not made yet
    if (name.empty() || name == "." || name == ".." || type == fs::file_type::symlink ||
        (error && type != fs::file_type::not_found))
      return identity(path);
    const fs::path folder = path.parent_path();
    auto known = folders_.find(folder);
    if (known == folders_.end()) known = folders_.emplace(folder, identity(folder.empty() ? "." : folder)).first;
    return known->second / name;
  }

 private:
  std::map<fs::path, fs::path> folders_;
};

fs::path with_extension(fs::path path, const std::string& extension) { return path.replace_extension(extension); }

// Every regular file below `root` (or a link to one), sorted. One folder is
// read at a time and closed before the next, so that a deep tree holds one
// descriptor, not one a level. What is not a regular file (a FIFO, a
// device, a dangling link, a link to a folder) is counted as skipped; a
// folder that cannot be read is a problem of its own, and the walk goes on.
std::vector<fs::path> walk(const fs::path& root, JobList& list) {
  std::vector<fs::path> files;
  std::vector<fs::path> folders = {root};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    const platform::Result<std::vector<std::string>> names = platform::folder_names(utf8(folder));
    if (!names.ok()) {
      list.problems.push_back(platform::shown_name(utf8(folder)) + ": " + names.status.reason());
      continue;
    }
    for (const std::string& name : names.value) {
      const fs::path path = folder / from_utf8(name);
      const platform::FileKind kind = platform::file_kind(utf8(path));
      if (kind == platform::FileKind::folder) {
        folders.push_back(path);
      } else if (kind == platform::FileKind::regular) {
        files.push_back(path);
      } else {
        ++list.skipped;
        const char* why = kind == platform::FileKind::link_to_folder  ? "a link to a folder"
                          : kind == platform::FileKind::dangling_link ? "a dangling link"
                          : kind == platform::FileKind::link_loop     ? "a link loop"
                                                                      : "not a regular file";
        list.skipped_why.push_back(platform::shown_name(utf8(path)) + ": " + why);
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The name a folder goes by, whatever separator ends it; none for "." and
// "..", whose contents go to the top.
fs::path folder_name(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();
  return name == "." || name == ".." ? fs::path() : name;
}

// "out/" (on Windows "out\\" too): a folder, whether or not it exists yet.
bool names_a_folder(const std::string& output) {
  return !output.empty() && (output.back() == '/' || (fs::path::preferred_separator == '\\' && output.back() == '\\'));
}

Job job_for(const fs::path& input, const std::optional<fs::path>& output) {
  Job job;
  job.input = utf8(input);
  job.shown_input = platform::shown_name(job.input);
  if (output) {
    job.output = utf8(*output);
    job.shown_output = job.output == "-" ? "standard output" : platform::shown_name(job.output);
  }
  return job;
}

}  // namespace

JobList plan_jobs(const std::vector<std::string>& inputs, const std::optional<std::string>& output_option,
                  const std::optional<std::string>& output_extension,
                  const std::function<std::string(const fs::path&)>& unwanted, const std::string& wanted_files) {
  JobList list;
  if (std::find(inputs.begin(), inputs.end(), "-") != inputs.end()) {
    if (inputs.size() != 1) {
      list.problems.push_back("-: standard input must be the only input");
    } else if (!output_extension) {
      Job job = job_for("-", std::nullopt);
      job.shown_input = "standard input";
      list.jobs.push_back(std::move(job));
    } else if (!output_option) {
      list.problems.push_back("-: standard input needs -o: a file, or - for standard output");
    } else {
      Job job = job_for("-", from_utf8(*output_option));
      job.shown_input = "standard input";
      list.jobs.push_back(std::move(job));
    }
    return list;
  }
  struct Found {
    fs::path input;
    fs::path relative;  // under its folder, or its own name
    bool in_folder;
  };
  std::vector<Found> found;
  // A file named twice, or in a folder that is named too, is one job.
  platform::KnownFiles input_files;
  const auto add = [&](const fs::path& input, fs::path relative, bool in_folder) {
    if (input_files.add(utf8(input))) found.push_back({input, std::move(relative), in_folder});
  };
  bool any_folder = false;
  for (const std::string& argument : inputs) {
    const fs::path path = from_utf8(argument);
    const platform::FileKind kind = platform::file_kind(argument);
    if (kind == platform::FileKind::folder || kind == platform::FileKind::link_to_folder) {
      any_folder = true;
      // Of several inputs, each folder goes under -o by its own name, as
      // `cp -r a b dest` copies them: two voice packs may share file names.
      const fs::path under = inputs.size() > 1 ? folder_name(path) : fs::path();
      bool wanted_any = false;
      for (const fs::path& file : walk(path, list)) {
        if (const std::string why = unwanted(file); why.empty()) {
          add(file, under / file.lexically_relative(path), true);
          wanted_any = true;
        } else {
          ++list.skipped;
          list.skipped_why.push_back(platform::shown_name(utf8(file)) + ": " + why);
        }
      }
      if (!wanted_any) {
        list.problems.push_back("no " + wanted_files + " in " + platform::shown_name(argument));
      }
    } else if (kind != platform::FileKind::dangling_link) {
      add(path, path.filename(), false);
    } else {
      list.problems.push_back(platform::shown_name(argument) + ": no such file or folder");
    }
  }

  if (!output_extension) {
    for (const Found& f : found) list.jobs.push_back(job_for(f.input, std::nullopt));
    return list;
  }
  const bool single = found.size() == 1 && !any_folder && inputs.size() == 1;
  if (output_option == "-" && !single && !found.empty()) {
    list.problems.push_back("-o -: standard output takes one input file");
    return list;
  }
  Identities identities;
  std::set<fs::path> input_identities;
  for (const Found& f : found) input_identities.insert(identities.of(f.input));
  // An output that is an input under another name (a hard link, a symbolic
  // link, a path through ..) is known by the file's identity.
  std::map<fs::path, std::string> outputs;  // identity -> the input that writes it
  for (const Found& f : found) {
    fs::path output;
    if (!output_option) {
      output = with_extension(f.input, *output_extension);
    } else if (single) {
      output = from_utf8(*output_option);
      const platform::FileKind kind = platform::file_kind(*output_option);
      // A folder, or a name ending in a separator: into that folder.
      if (kind == platform::FileKind::folder || kind == platform::FileKind::link_to_folder ||
          names_a_folder(*output_option))
        output /= with_extension(f.input.filename(), *output_extension);
    } else {
      output = from_utf8(*output_option) / with_extension(f.relative, *output_extension);
    }
    Job job = job_for(f.input, output);
    const fs::path id = identities.of(output);
    if (input_identities.count(id) != 0 || input_files.contains(job.output)) {
      job.refused = "its output " + job.shown_output + " would replace an input";
    } else if (const auto taken = outputs.find(id); taken != outputs.end()) {
      job.refused =
          "its output " + job.shown_output + " is already written from " + platform::shown_name(taken->second);
    } else {
      outputs.emplace(id, job.input);
    }
    list.jobs.push_back(std::move(job));
  }
  return list;
}

}  // namespace adptool
