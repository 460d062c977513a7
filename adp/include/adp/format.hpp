// The ADP container.
//
// An ADP file is a 16-byte header followed by the data block, which runs to
// the end of the file:
//
//   offset 0, 4 bytes   data length: bytes in the data block, unsigned,
//                       least significant byte first
//   offset 4, 12 bytes  zero
//   offset 16           data block
//
// A mono data byte holds two consecutive 4-bit codes, the earlier one in
// bits 7..4 and the later one in bits 3..0. A stereo data byte holds the two
// channels' codes of one instant, one per nibble.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace adp {

inline constexpr std::size_t header_size = 16;
// The rate the game plays ADP files at, in samples (or stereo frames) a second.
inline constexpr std::uint32_t sample_rate = 22050;
// The largest data block the 32-bit length field can describe.
inline constexpr std::uint64_t max_data_length = 0xFFFFFFFFu;

// A data byte from its two codes: `high` in bits 7..4 (a mono block's
// earlier code, a stereo block's first channel), `low` in bits 3..0; and its
// codes again. The one place that lays a byte out (header-only, for chanmerge
// too).
inline constexpr std::uint8_t code_byte(unsigned high, unsigned low) {
  return static_cast<std::uint8_t>((high << 4) | low);
}
inline constexpr unsigned high_code(unsigned byte) { return (byte >> 4) & 15; }
inline constexpr unsigned low_code(unsigned byte) { return byte & 15; }

// Packs codes two to a byte, earlier code in the high nibble. `block` must
// hold codes.size() / 2 bytes; an odd last code is left out.
void pack_codes(std::span<const std::uint8_t> codes, std::span<std::uint8_t> block);

// The header for a data block of `data_length` bytes: the one place that
// lays it out (header-only, so that chanmerge, which links no code of this
// library, writes it too).
inline constexpr std::array<std::uint8_t, header_size> header_bytes(std::uint32_t data_length) {
  std::array<std::uint8_t, header_size> header{};
  for (std::size_t i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>((data_length >> (8 * i)) & 0xFF);
  return header;
}

// Writes that header to a file.
void write_header(std::uint32_t data_length, std::FILE* file);

// The data length stated by a header: its first four bytes, least
// significant first.
inline std::uint32_t length_field(const std::uint8_t* header) {
  return header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
}

// Whether bytes 4 to 15 of a header are zero, as every ADP file has them.
bool zero_fill(const std::uint8_t* header);

// Which other format's file this is ("a WAV", "an Ogg", ...), by the bytes
// it starts with (`count` of them, at least the header's); nullptr for an
// ADP file. An ADP file starts with its length field, which can be any four
// bytes, but the next twelve are zero, as almost no other format's are: with
// that fill it is taken for one whatever the first four are (also a file
// cut short, whose length no longer agrees). The exception: an MP3 file
// whose first frame is the encoder's information frame ("Xing", "Info" or
// "VBRI" after side information of zeros), as a file without tags starts.
const char* other_format(const std::uint8_t* header, std::size_t count);

}  // namespace adp
