// adptool: turns the audio a user has into ADP files, many at a time, and
// back; and says what an ADP file holds.
//
// Results go to standard output; progress, warnings and errors to standard
// error. Status: 0 when everything succeeded (and for --help and
// --version), 1 when anything failed, 2 for wrong arguments.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "audio/formats.hpp"
#include "decode.hpp"
#include "encode.hpp"
#include "help_format.hpp"
#include "info.hpp"
#include "jobs.hpp"
#include "opened_with.hpp"
#include "platform/console.hpp"
#include "platform/arguments.hpp"
#include "platform/folders.hpp"
#include "platform/memory.hpp"
#include "platform/output_file.hpp"
#include "platform/shown_names.hpp"
#include "platform/standard_output.hpp"
#include "run_jobs.hpp"
#include "update.hpp"

namespace {

namespace fs = std::filesystem;

using adptool::lower_extension;
using adptool::lowered;

// Where standard output holds what the run makes (help, info's lines, an
// output named "-"), a closed pipe there ends the run; where it holds only
// the report beside the files written, it changes nothing.
int finish(int status, bool product = true) { return platform::finish_report("adptool", status, product); }

// The parser's failures in the tool's own words, then the usage: never the
// parser's class names.
// The arguments as given, for failure_message.
std::vector<std::string> given_arguments;

std::string failure_message(const CLI::App* app, const CLI::Error& error) {
  std::string text = error.what();
  // "--gain: --gain takes ...": the option's name once.
  if (const auto colon = text.find(": ");
      colon != std::string::npos && text.compare(colon + 2, colon, text, 0, colon) == 0) {
    text.erase(0, colon + 2);
  }
  if (error.get_name() == "ConversionError") {
    const auto equals = text.find(" = ");
    const auto name = text.rfind(' ', equals == std::string::npos ? 0 : equals - 1);
    if (equals != std::string::npos && name != std::string::npos) {
      text = text.substr(name + 1, equals - name - 1) + " takes a number, not '" + text.substr(equals + 3) + "'";
    }
  }
  if (text == "inputs is required" || text == "files is required") text = "no input named";
  if (const std::string extra = "The following argument was not expected: "; text.starts_with(extra)) {
    text = "unknown option " + text.substr(extra.size());
  }
  if (text == "A subcommand is required") text = "a command is needed: encode, decode, info or downmix";
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  // The parser asks for an input first; a name that begins with a dash is
  // the likelier fault: a file taken for an option, or an unknown option.
  const std::vector<CLI::App*> commands = app->get_subcommands();
  for (const std::string& argument : given_arguments) {
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-') continue;
    if (fs::exists(adptool::from_utf8(argument))) {
      text = platform::shown_name(argument) +
             " is taken for an option; to name the file, put -- before it or write ./" + platform::shown_name(argument);
      break;
    }
    const std::string name = argument.substr(0, argument.find('='));
    const bool known = std::any_of(commands.begin(), commands.end(), [&](const CLI::App* command) {
      return command->get_option_no_throw(name) != nullptr;
    });
    if (!known && text == "no input named") text = "unknown option " + platform::shown_name(name);
  }
  // One line and where to read more, as flac and ffmpeg do.
  std::string command = "adptool";
  for (const CLI::App* subcommand : commands) command += " " + subcommand->get_name();
  return "adptool: " + text + "\nsee " + command + " --help\n";
}

// How many single-letter edits make one word the other.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  // One row of the usual table is enough: before pass i, row[j] is the distance from the first i -
  // 1 letters of a to the first j of b. Letters are bytes here.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Kept before it is overwritten, because the next column needs it as its diagonal.
      const std::size_t above = row[j];
      // The cheapest of dropping a letter of a, adding one of b, and replacing one, which is free
      // where the letters agree. "encod" to "encode" comes to 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown command 'encod' (did you mean 'encode'?)", where the first word
// names no command; empty where it does, or is an option.
std::string unknown_command(const CLI::App& app, const std::vector<std::string>& arguments) {
  // No arguments, an empty first one and options are left to the parser.
  if (arguments.empty() || arguments[0].empty() || arguments[0][0] == '-') return "";
  std::string closest;
  std::size_t distance = 3;  // suggest only what is at most two edits away
  // The empty filter lists all subcommands; the call without a filter would list only those
  // already parsed, and nothing is parsed yet.
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == arguments[0]) return "";
    // Strictly less, so of equally close commands the one added first is suggested: "dncode" is
    // one edit from both encode and decode, and gets encode.
    if (const std::size_t d = edit_distance(arguments[0], command->get_name()); d < distance) {
      distance = d;
      closest = command->get_name();
    }
  }
  return "unknown command '" + arguments[0] + "'" + (closest.empty() ? "" : " (did you mean '" + closest + "'?)");
}

struct Common {
  std::vector<std::string> inputs;
  std::optional<std::string> output;
  bool quiet = false;
  bool force = false;
  bool update = false;
  bool json = false;
  bool verbose = false;
  bool jobs_print_json = false;        // info --json: its lines are JSON already, and so is the summary
  bool lines_are_the_product = false;  // info: what it prints is what it makes
};

void add_common(CLI::App& command, Common& common, const char* inputs_help) {
  command.add_option("inputs", common.inputs, inputs_help)->required();
  command
      .add_option("-o,--output", common.output, "the output file, or with several inputs or a folder the output folder")
      ->check([](const std::string& name) { return name.empty() ? std::string("an output name is needed") : ""; });
  command.add_flag("-q,--quiet", common.quiet, "nothing but errors: no progress, no line per file, no summary");
  command.add_flag("-f,--force", common.force, "replace output files that exist (kept otherwise, and reported)");
  command.add_flag("-u,--update", common.update,
                   "skip each output newer than its input and made with the same settings; make the others anew");
  command.add_flag("--json", common.json, "a JSON object per file and one for the summary, a line each");
  command.add_flag("-v,--verbose", common.verbose, "also list what a folder walk skips, and why");
}

void add_search_flags(CLI::App& command, adptool::EncodeSettings& settings) {
  command.add_flag("--fast", settings.fast, "the exact greedy choice, as wavsquash encodes (fastest)");
  command.add_flag("--best", settings.best, "the widest search (slowest); the default is in between")
      ->excludes("--fast");
  command
      .add_flag("--shaped", settings.shaped,
                "a search whose noise follows the sound's spectrum: less hiss, a lower SNR")
      ->excludes("--fast")
      ->excludes("--best");
}

// Plans the jobs, runs them, prints the summary; the status of the run.
// Each job's output, looked at before any work: what --update finds up to
// date is skipped; what exists otherwise is kept unless --force (or --update,
// for an output older than its input) says to replace it. Each output gets
// the mark of `settings` (update.hpp).
void check_existing_outputs(std::vector<adptool::Job>& jobs, const Common& common, const std::string& settings) {
  const std::uint32_t mark = adptool::settings_mark(settings);
  for (adptool::Job& job : jobs) {
    job.replace = common.force;
    if (!job.refused.empty() || job.output.empty() || job.output == "-" || job.input == "-") continue;
    const auto changed = platform::modified_time(job.input);
    if (changed) job.output_time = adptool::output_time(*changed, mark);
    if (platform::file_kind(job.output) != platform::FileKind::regular) continue;
    if (common.update && changed && adptool::up_to_date(*changed, job.output, mark)) {
      job.up_to_date = true;
    } else if (common.update) {
      job.replace = true;
    } else if (!common.force) {
      job.output_exists = true;
    }
  }
}

int run_batch(Common common, const std::optional<std::string>& extension, const char* done_verb,
              const std::function<std::string(const fs::path&)>& unwanted, const std::string& wanted_files,
              const std::string& settings, const adptool::JobWork& work) {
  // -o /dev/stdout is standard output, with the report beside it.
  if (common.output && platform::descriptor_named(*common.output) == 1) common.output = "-";
  common.inputs = platform::expand_wildcards(common.inputs);
  adptool::JobList list = adptool::plan_jobs(common.inputs, common.output, extension, unwanted, wanted_files);
  if (common.verbose) {
    for (const std::string& skipped : list.skipped_why) std::fprintf(stderr, "adptool: skipped %s\n", skipped.c_str());
  }
  check_existing_outputs(list.jobs, common, settings);
  // A tree of outputs under -o is written into that folder as it is now,
  // whatever its folders are swapped for while the batch runs.
  if (common.output && *common.output != "-" &&
      std::any_of(list.jobs.begin(), list.jobs.end(),
                  [&](const adptool::Job& job) { return job.output != *common.output; })) {
    platform::anchor_output_tree(*common.output);
  }
  for (const std::string& problem : list.problems) std::fprintf(stderr, "adptool: %s\n", problem.c_str());
  adptool::BatchTotals totals =
      adptool::run_jobs(list.jobs, common.quiet || (common.json && !common.jobs_print_json),
                        common.json && !common.jobs_print_json, common.lines_are_the_product, work);
  totals.failed += list.problems.size();
  // -q: nothing but the errors. Where the output is standard output, what
  // is printed goes beside it.
  std::FILE* report = common.output == "-" ? stderr : stdout;
  if (common.json) {
    std::fprintf(report, "%s\n", adptool::summary_json(totals, list.skipped).c_str());
  } else if (!common.quiet) {
    std::fprintf(report, "%s\n", adptool::summary_line(done_verb, totals, list.skipped).c_str());
  }
  if (totals.outputs_existing == 1) {
    std::fprintf(stderr, "adptool: %s exists; --force replaces it, --update only when its input is newer\n",
                 totals.first_existing.c_str());
  } else if (totals.outputs_existing > 1) {
    std::fprintf(stderr,
                 "adptool: %llu outputs exist (%s the first); --force replaces them, --update those whose input is "
                 "newer\n",
                 static_cast<unsigned long long>(totals.outputs_existing), totals.first_existing.c_str());
  }
  return finish(totals.failed == 0 ? 0 : 1, common.lines_are_the_product || common.output == "-");
}

// An empty answer means that the file is wanted; anything else is the reason shown for skipping
// it.
std::string unless_adp(const fs::path& file) { return lower_extension(file) == "adp" ? "" : "not an ADP file"; }

// downmix's walk leaves out the outputs of an earlier run.
std::string unless_stereo_adp(const fs::path& file) {
  // A run over a folder leaves song.mono.adp beside song.adp. Without this test the next run would
  // take it as an input too and aim at song.mono.mono.adp.
  if (lowered(adptool::utf8(file.filename())).ends_with(".mono.adp")) return "the output of an earlier downmix";
  return unless_adp(file);
}

int run_encode(const Common& common, const adptool::EncodeSettings& settings) {
  const auto unwanted = [](const fs::path& file) {
    const std::string extension = lower_extension(file);
    if (audio::is_sound_extension(extension)) return std::string();
    return std::string(extension.empty() ? "no sound-file extension" : "not a sound file");
  };
  return run_batch(
      common, ".adp", "encoded", unwanted, "sound files", adptool::encoding_settings(settings),
      [&](const adptool::Job& job, unsigned threads) { return adptool::encode_job(job, threads, settings); });
}

int run_decode(const Common& common, const adptool::DecodeSettings& settings) {
  return run_batch(
      common, ".wav", "decoded", unless_adp, "ADP files", adptool::decoding_settings(settings),
      [&](const adptool::Job& job, unsigned threads) { return adptool::decode_job(job, threads, settings); });
}

// Paths and no command (a drop on the program): the sound files encoded and
// the ADP files decoded, each beside itself, at the default settings.
int run_opened_with(const adptool::OpenedWith& opened) {
  int status = 0;
  if (!opened.to_encode.empty()) {
    Common common;
    common.inputs = opened.to_encode;
    status = std::max(status, run_encode(common, {}));
  }
  if (!opened.to_decode.empty()) {
    Common common;
    common.inputs = opened.to_decode;
    status = std::max(status, run_decode(common, {}));
  }
  return status;
}

// For a window that closes with the program: what it is for and how to use it.
constexpr const char* how_to_use_it =
    "adptool turns sound files into the game's ADP files and back.\n"
    "\n"
    "Drop sound files, folders of them or ADP files on adptool.exe (or send them to it\n"
    "with \"Send to\"): each sound file becomes an ADP file beside it, and each ADP\n"
    "file a WAV file. Nothing that exists is replaced.\n"
    "\n"
    "In a console: adptool encode, decode, info or downmix; adptool --help says more.\n";

int run(int argc, char** argv, bool window_closes) {
  platform::report_write_signals_as_errors();
  platform::write_console_in_utf8();
  platform::return_large_blocks_to_the_system();
  CLI::App app("Turns sound files into the game's ADP files and back.", "adptool");
  app.set_version_flag("--version", "adptool " ADPTOOLS_VERSION);
  app.formatter(std::make_shared<adptool::FittedHelp>());
  app.require_subcommand(1);
  app.failure_message(failure_message);
  // Options are -x and --x everywhere; on Windows "/x" is a path from the
  // drive's root, not an option (the parser's default there).
  app.allow_windows_style_options(false);

  Common encode_options;
  adptool::EncodeSettings encode_settings;
  CLI::App* encode =
      app.add_subcommand("encode", "Encode sound files (any format libsndfile reads) into mono ADP files");
  add_common(*encode, encode_options, "sound files and folders (walked for sound files)");
  add_search_flags(*encode, encode_settings);
  encode->add_option("--channel", encode_settings.channel, "take this channel alone (from 1) instead of the mean")
      ->check([](const std::string& text) {
        return std::strtol(text.c_str(), nullptr, 10) >= 1 ? std::string() : std::string("--channel counts from 1");
      });
  encode->add_option("--gain", encode_settings.gain_db, "gain in dB before rounding to 16 bits, -60 to 60")
      ->check([](const std::string& text) {
        // Past 60 dB every sample clips, and NaN or an infinity makes no sound at all.
        char* end = nullptr;
        const double db = std::strtod(text.c_str(), &end);
        const bool number = end != text.c_str() && *end == '\0' && std::isfinite(db);
        return number && db >= -60 && db <= 60 ? std::string()
                                               : std::string("--gain takes a number of dB from -60 to 60");
      });
  encode->add_flag("--salvage", encode_settings.salvage,
                   "of a damaged file (cut short, or its data broken), encode what could be read");
  encode
      ->add_flag("--stereo", encode_settings.stereo,
                 "a stereo ADP file, one instant a byte, the first channel in the high nibble")
      ->excludes("--channel");
  encode
      ->add_flag("--swap-channels", encode_settings.swap_channels, "with --stereo: the first channel in the low nibble")
      ->needs("--stereo");

  Common downmix_options;
  adptool::EncodeSettings downmix_settings;
  CLI::App* downmix =
      app.add_subcommand("downmix", "Mix stereo ADP files down to mono ADP files: decoded, mixed, encoded again");
  add_common(*downmix, downmix_options, "stereo ADP files and folders (walked for .adp files)");
  add_search_flags(*downmix, downmix_settings);
  downmix->add_flag("--force-layout", downmix_settings.force_layout,
                    "decode as stereo also a file that looks mono already");

  Common decode_options;
  adptool::DecodeSettings decode_settings;
  CLI::App* decode = app.add_subcommand("decode", "Decode ADP files into 22050 Hz 16-bit WAV files");
  add_common(*decode, decode_options, "ADP files and folders (walked for .adp files)");
  decode->add_flag("--stereo", decode_settings.stereo, "one instant per byte, high nibble the first channel");
  decode->add_flag("--mono", decode_settings.mono, "two codes a byte (without either, the layout is guessed)")
      ->excludes("--stereo");
  decode->add_option(
      "--reference", decode_settings.reference,
      "with one input: the sound file it was encoded from (read as encode reads it), to print the SNR against");

  Common info_options;
  CLI::App* info = app.add_subcommand("info", "Say what ADP files hold");
  info->add_option("files", info_options.inputs, "ADP files and folders (walked for .adp files)")->required();
  info->add_flag("--json", info_options.json, "one JSON object per line, and one for the summary");
  info_options.jobs_print_json = true;
  info_options.lines_are_the_product = true;

  // The main help's alone (commands made after it would inherit it).
  app.footer(
      "adptool PATH... (paths and no command, as a drop on the program gives): each sound file and folder "
      "encoded and each .adp file decoded, beside itself, at the default settings; nothing replaced.");

  std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
  given_arguments = arguments;
  if (arguments.empty() && window_closes) {
    std::fputs(how_to_use_it, stderr);
    return finish(2);
  }
  if (const auto opened = adptool::opened_with(arguments, {"encode", "decode", "info", "downmix"})) {
    return run_opened_with(*opened);
  }
  if (const std::string unknown = unknown_command(app, arguments); !unknown.empty()) {
    std::fprintf(stderr, "adptool: %s\nsee adptool --help\n", unknown.c_str());
    return finish(2);
  }
  std::reverse(arguments.begin(), arguments.end());  // as CLI11 takes them
  try {
    app.parse(arguments);
    if (decode->parsed() && decode_settings.reference && decode_options.inputs.size() != 1) {
      throw CLI::ValidationError("--reference", "compares one input only");
    }
    if (decode->parsed() && decode_settings.reference && decode_settings.stereo) {
      throw CLI::ValidationError("--reference", "compares mono sound only");
    }
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error, std::cout, std::cerr);
    return finish(status == 0 ? 0 : 2);
  }

  if (encode->parsed()) return run_encode(encode_options, encode_settings);
  if (downmix->parsed()) {
    return run_batch(downmix_options, ".mono.adp", "mixed down", unless_stereo_adp, "stereo ADP files",
                     adptool::downmix_settings(downmix_settings), [&](const adptool::Job& job, unsigned threads) {
                       return adptool::downmix_job(job, threads, downmix_settings);
                     });
  }
  if (decode->parsed()) return run_decode(decode_options, decode_settings);
  return run_batch(
      info_options, std::nullopt, "read", unless_adp, "ADP files", "",
      [&](const adptool::Job& job, unsigned threads) { return adptool::info_job(job, threads, info_options.json); });
}

}  // namespace

int main(int argc, char** argv) {
  // Read before anything is printed: the window's text would vanish unread.
  const bool window_closes = platform::window_closes_with_the_program();
  const int status = run(argc, argv, window_closes);
  if (window_closes) {
    std::fputs("\nPress a key to close this window.\n", stderr);
    platform::wait_for_key();
  }
  return status;
}
