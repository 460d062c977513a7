/*
 * Makes sound files for the tests, computes what an encoder should hear in them, runs the programs
 * under test and measures what comes back. A typical test writes an input, runs the tool in its
 * temporary directory, then compares the decoded output with the signal computed here directly
 * through libsndfile and soxr. No state is kept between calls: what they share is the files in the
 * caller's directory, so an input must be written before it is run or read back.
 */
#include "adptool_support.hpp"

#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "signals.hpp"

namespace adptool_testing {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InputKind; without it a failing parameter is printed as raw bytes.
void PrintTo(const InputKind& kind, std::ostream* os) { *os << kind.name; }

SNDFILE* open_sound(const fs::path& path, int mode, SF_INFO* info) {
#ifdef _WIN32
  return sf_wchar_open(path.c_str(), mode, info);
#else
  return sf_open(path.c_str(), mode, info);
#endif
}

void write_sound(const fs::path& path, const InputKind& kind, double seconds) {
  const auto frames = static_cast<std::size_t>(kind.rate * seconds);
  std::vector<std::vector<std::int16_t>> channels;
  for (int c = 0; c < kind.channels; ++c) {
    // The seed is the channel number counted from 1, so a test can regenerate the second channel
    // alone with seed 2.
    channels.push_back(signals::generate(signals::Kind::speech, frames, static_cast<std::uint32_t>(c + 1)));
  }
  std::vector<short> interleaved(frames * static_cast<std::size_t>(kind.channels));
  for (std::size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < kind.channels; ++c) interleaved[f * kind.channels + c] = channels[c][f];
  }
  SF_INFO info{};
  info.samplerate = kind.rate;
  info.channels = kind.channels;
  info.format = kind.format;
  SNDFILE* file = open_sound(path, SFM_WRITE, &info);
  // A fatal assertion returns from this function only; the calling test goes on without the file.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // libsndfile by default stores shorts in a float file unscaled, so 16384 has to be turned into
  // 0.5 first.
  if ((kind.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
    std::vector<float> scaled(interleaved.begin(), interleaved.end());
    for (float& x : scaled) x /= 32768.0f;  // full scale at 1
    EXPECT_EQ(sf_writef_float(file, scaled.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames));
  } else {
    EXPECT_EQ(sf_writef_short(file, interleaved.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
  }
  sf_close(file);
}

void write_silence(const fs::path& path, int rate, int channels, double seconds) {
  // Cut to whole frames before the bytes are counted: 100 Hz mono for 1 s gives 200 bytes. The
  // size and the 36 added below must fit in 32 bits.
  const auto data = static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate * seconds) * channels * 2);
  Bytes header;
  auto text = [&](const char* four) {
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(four[i]));
  };
  // Lowest byte first, as RIFF requires: 22050 in 4 bytes becomes 22 56 00 00 in hexadecimal.
  auto value = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) header.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  text("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 is 36.
  value(36 + data, 4);
  text("WAVE");
  text("fmt ");
  value(16, 4);
  value(1, 2);
  value(static_cast<std::uint32_t>(channels), 2);
  value(static_cast<std::uint32_t>(rate), 4);
  value(static_cast<std::uint32_t>(rate * channels * 2), 4);
  value(static_cast<std::uint32_t>(channels * 2), 2);
  value(16, 2);
  text("data");
  value(data, 4);
  write_sparse_file(path, header.size() + data, header);
}

std::vector<std::int16_t> expected_signal(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = open_sound(path, SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  std::vector<float> frames;
  std::vector<float> piece(4096 * static_cast<std::size_t>(info.channels));
  for (sf_count_t got; (got = sf_readf_float(file, piece.data(), 4096)) > 0;) {
    // The count read is in frames, so it is multiplied by the channels; the last piece is usually
    // shorter than the buffer.
    frames.insert(frames.end(), piece.begin(), piece.begin() + got * info.channels);
  }
  sf_close(file);
  std::vector<float> mono(frames.size() / static_cast<std::size_t>(info.channels));
  for (std::size_t f = 0; f < mono.size(); ++f) {
    float sum = 0;
    for (int c = 0; c < info.channels; ++c) sum += frames[f * info.channels + c];
    mono[f] = sum / static_cast<float>(info.channels);
  }
  if (info.samplerate != 22050) {
    // The 16 extra samples leave room for rounding in the output length; the resize below trims to
    // what soxr made. Two seconds at 44100 Hz reserve 44116.
    std::vector<float> resampled(static_cast<std::size_t>(mono.size() * 22050.0 / info.samplerate) + 16);
    std::size_t made = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    EXPECT_EQ(soxr_oneshot(info.samplerate, 22050, 1, mono.data(), mono.size(), nullptr, resampled.data(),
                           resampled.size(), &made, &io, &quality, nullptr),
              nullptr);
    resampled.resize(made);
    mono = resampled;
  }
  std::vector<std::int16_t> rounded;
  // Clamped before the cast, because a full-scale 1.0 gives 32768, which 16 bits cannot hold; it
  // becomes 32767.
  for (const float x : mono)
    rounded.push_back(static_cast<std::int16_t>(std::clamp(std::nearbyint(x * 32768.0), -32768.0, 32767.0)));
  return rounded;
}

void write_adp_rate_wav(const fs::path& path, const std::vector<std::int16_t>& samples, bool as_floats) {
  SF_INFO info{0, 22050, 1, SF_FORMAT_WAV | (as_floats ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16), 0, 0};
  SNDFILE* file = open_sound(path, SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  const auto frames = static_cast<sf_count_t>(samples.size());
  std::vector<float> floats(samples.size());
  // Dividing by a power of two is exact in a float, so reading back and multiplying by 32768
  // restores each sample.
  for (std::size_t k = 0; k < samples.size(); ++k) floats[k] = static_cast<float>(samples[k]) / 32768.0f;
  const sf_count_t written =
      as_floats ? sf_writef_float(file, floats.data(), frames) : sf_writef_short(file, samples.data(), frames);
  // Closed before the count is checked, so that the throw leaks no handle.
  sf_close(file);
  if (written != frames) throw std::runtime_error("cannot write " + path.string());
}

// Compares only the length both have. Identical signals give infinity, and a steady 1000 decoded
// as 990 gives 40 dB.
double snr_db(const std::vector<std::int16_t>& original, const std::vector<std::int16_t>& decoded) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < std::min(original.size(), decoded.size()); ++i) {
    signal += double(original[i]) * original[i];
    noise += double(original[i] - decoded[i]) * (original[i] - decoded[i]);
  }
  return 10 * std::log10(signal / noise);
}

// Only the first occurrence of the label is read. A missing label gives an empty list, but a label
// with no number after it makes stod throw.
std::vector<double> figures_after(const std::string& text, const std::string& label) {
  std::vector<double> figures;
  std::string::size_type at = text.find(label);
  if (at == std::string::npos) return figures;
  at += label.size();
  for (;;) {
    std::size_t used = 0;
    figures.push_back(std::stod(text.substr(at), &used));
    at += used;
    if (text.compare(at, 8, " dB and ") != 0) break;
    at += 8;
  }
  return figures;
}

// The directory and the time limit replace whatever the caller set in the options; the others pass
// through.
RunResult adptool(const TempDir& dir, const std::vector<std::string>& arguments, RunOptions options) {
  options.directory = dir.path();
  options.timeout_seconds = 300;
  RunResult result = run_program(ADPTOOL_PATH, arguments, options);
  EXPECT_FALSE(result.timed_out);
  return result;
}

RunResult run_script(const TempDir& dir, const std::string& commands) {
  std::string script = commands;
#ifdef _WIN32
  std::string tool = ADPTOOL_PATH;
  std::replace(tool.begin(), tool.end(), '/', '\\');
  const std::string name = "script.bat", shell = "cmd.exe", option = "/c";
  // Keeps cmd from echoing each command into the output that tests search.
  script = "@echo off\r\n" + script;
  tool = "\"" + tool + "\"";
#else
  // With -e the shell stops at the first failing command, so the status shows a failure anywhere
  // in the script.
  const std::string tool = std::string("'") + ADPTOOL_PATH + "'", name = "script.sh", shell = "/bin/sh", option = "-e";
#endif
  for (std::size_t at; (at = script.find("{adptool}")) != std::string::npos;) script.replace(at, 9, tool);
  write_file(dir / name, Bytes(script.begin(), script.end()));
  RunResult result = run_program(shell, {option, name}, in_directory(dir));
  // Removed so that a later listing of the directory shows only what the commands made.
  fs::remove(dir / name);
  return result;
}

std::string native(const std::string& portable) {
  std::string path = portable;
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

std::string in_json(const std::string& portable) {
  std::string escaped;
  // Backslashes are the only characters escaped, so a path with quotes or control characters would
  // give invalid JSON.
  for (const char c : native(portable)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return escaped;
}

RunOptions in_directory(const TempDir& dir) {
  RunOptions options;
  options.directory = dir.path();
  return options;
}

// Drops the 16-byte header; the file must hold at least that much, and exactly 16 bytes give an
// empty block.
Bytes data_block(const Bytes& adp) { return Bytes(adp.begin() + 16, adp.end()); }

}  // namespace adptool_testing
