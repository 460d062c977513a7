// An ADP file as the decoding and adptool's ADP subcommands read it: its
// header, then its data block a piece at a time, so that no file need be
// held whole (a few MB in flight, whatever its size). Each caller words the
// failures.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/input_file.hpp"
#include "platform/status.hpp"

namespace decoding {

class AdpInput {
 public:
  enum class Problem { none, cannot_read, too_short };

  // Opens the file ("-": standard input) and reads its header.
  Problem open(const std::string& path);
  const platform::Status& status() const { return status_; }  // why, when it cannot be read

  std::uint64_t data_size() const { return data_size_; }
  std::uint32_t length_field() const { return length_field_; }
  // Whether bytes 4 to 15 of the header are zero, as every ADP file has them.
  bool zero_fill() const { return zero_fill_; }
  // Which other format's file this is ("a WAV", "an Ogg", ...), by
  // its signature where an ADP header would have its zero fill; none for an
  // ADP file.
  const char* other_format() const { return other_format_; }
  // What a decoding of it warns of, naming it `shown`: a length field that
  // disagrees with the bytes there, and (with `zero_fill_checked`) header
  // bytes that are not zero. Each text starts "warning: ".
  std::vector<std::string> header_warnings(const std::string& shown, bool zero_fill_checked) const;

  // Hands the data block to `each` a piece at a time, in order, with each
  // piece's offset in the block; false, with status(), when a read failed.
  // A piece is read on up to `threads` threads, and is `bytes_a_piece`
  // long (but the last).
  using Piece = std::function<void(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;
  bool for_each_piece(unsigned threads, const Piece& each, std::uint64_t bytes_a_piece = piece_bytes);
  // The first bytes of the data block, as many as `bytes` holds.
  platform::Status read_start(std::span<std::uint8_t> bytes);

  static constexpr std::uint64_t piece_bytes = std::uint64_t{8} << 20;
  // What a caller that keeps both decodings of a piece decodes at once.
  static constexpr std::size_t slice_bytes = std::size_t{1} << 20;

 private:
  platform::InputFile file_;
  platform::Status status_;
  std::uint64_t data_size_ = 0;
  std::uint32_t length_field_ = 0;
  bool zero_fill_ = true;
  const char* other_format_ = nullptr;
};

}  // namespace decoding
