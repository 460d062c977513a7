// What adptool's tests share: sound files made with libsndfile, what they
// must become worked out with libsndfile and libsoxr directly, and adptool
// run as a user runs it.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "run_program.hpp"

namespace adptool_testing {

using namespace testing_support;
namespace fs = std::filesystem;

struct InputKind {
  const char* name;
  const char* extension;
  int format;
  int rate;
  int channels;
};

void PrintTo(const InputKind& kind, std::ostream* os);

// libsndfile's open, with the path in the platform's own form.
SNDFILE* open_sound(const fs::path& path, int mode, SF_INFO* info);
// Speech-like sound, a different voice in each channel.
void write_sound(const fs::path& path, const InputKind& kind, double seconds = 2);
// Silence that takes no disk space: a 16-bit WAV header, then a hole.
void write_silence(const fs::path& path, int rate, int channels, double seconds);
// What the file must become: the mean of its channels at 22050 Hz, rounded.
std::vector<std::int16_t> expected_signal(const fs::path& path);
// 22050 Hz mono samples written as a WAV file of 16-bit PCM or of floats
// (each sample / 32768), which adptool reads as it is or through floats.
void write_adp_rate_wav(const fs::path& path, const std::vector<std::int16_t>& samples, bool as_floats);
double snr_db(const std::vector<std::int16_t>& original, const std::vector<std::int16_t>& decoded);
// The figures of a report line after `label`: "SNR 30.9 dB and 25.0 dB".
std::vector<double> figures_after(const std::string& text, const std::string& label);

RunResult adptool(const TempDir& dir, const std::vector<std::string>& arguments, RunOptions options = {});
RunOptions in_directory(const TempDir& dir);
Bytes data_block(const Bytes& adp);

// Runs `commands` as the platform's shell runs a script (sh; cmd's batch
// file on Windows), in `dir`, with "{adptool}" standing for the program.
RunResult run_script(const TempDir& dir, const std::string& commands);

// A relative path as the program prints it: with backslashes on Windows.
std::string native(const std::string& portable);
// That path in a JSON string.
std::string in_json(const std::string& portable);

// The output that takes anything and keeps nothing.
#ifdef _WIN32
inline const std::string null_device = "NUL";
#else
inline const std::string null_device = "/dev/null";
#endif

}  // namespace adptool_testing
