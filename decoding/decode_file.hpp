// Decoding an ADP file into a 22050 Hz 16-bit WAV file, optionally measured
// against the WAV file it was encoded from: what adp2wav does, for any
// program that does the same.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "adp/adp.hpp"
#include "adp_input.hpp"
#include "platform/input_file.hpp"
#include "platform/output_file.hpp"

namespace decoding {

// What went wrong, naming the file, as the programs print it after their name.
class DecodeError : public std::runtime_error {
 public:
  // `per_file` is the same in adptool's words, for a line that names the
  // input already ("cannot read it (reason)").
  DecodeError(const std::string& what, std::string per_file)
      : std::runtime_error(what), per_file_(std::move(per_file)) {}
  const std::string& per_file() const { return per_file_; }

 private:
  std::string per_file_;
};

struct DecodeRequest {
  std::string input;
  std::string output;
  bool stereo = false;  // one instant per byte, high nibble the first channel
  std::optional<std::string> reference;
  // The reference's samples as the caller read them (adptool: as encode
  // reads any sound file); without them it is read as adp2wav reads it, a
  // 16-bit mono WAV file from offset 44 on.
  std::optional<std::span<const std::int16_t>> reference_samples;
  unsigned threads = 1;
  // How the messages show a path; as it is when empty.
  std::function<std::string(std::string_view)> shown_name;
  // An existing output is replaced, as adp2wav does, or kept (adptool
  // without --force: the failure then says so).
  platform::Existing existing = platform::Existing::replace;
  // The time of last change the output gets, where one is given.
  std::optional<platform::FileTime> output_time;
  // adptool's checks of the header: another format's file is refused, and a
  // fill that is not zero is warned of. adp2wav decodes any bytes as ADP.
  bool strict_header = false;
  // The data block is decoded this many bytes at a time, each piece from
  // the state the one before ended in (small pieces in the tests, to cross
  // many of their boundaries).
  std::uint64_t piece_bytes = AdpInput::piece_bytes;
};

struct DecodeResult {
  std::uint64_t frames = 0;
  std::optional<adp::Comparison> comparison;
};

// `warn` hears of a length field that disagrees with the bytes present.
// Throws DecodeError; the output is then left as it was.
DecodeResult decode_file(const DecodeRequest& request, const std::function<void(const std::string&)>& warn);

// What was decoded: "3 samples at 22050 Hz", "5 frames of two channels at 22050 Hz".
std::string decoded_text(const DecodeRequest& request, const DecodeResult& result);
// "SNR against original.wav: 24.3 dB over 1000 samples, peak absolute error 17"
std::string snr_text(const std::string& reference, const adp::Comparison& comparison);

}  // namespace decoding
