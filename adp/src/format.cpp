#include "adp/adp.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace adp {

void check_data_length(std::uint64_t bytes) {
  if (bytes > max_data_length) throw std::length_error("too long for the ADP length field");
}

bool zero_fill(const std::uint8_t* header) {
  return std::all_of(header + 4, header + header_size, [](std::uint8_t byte) { return byte == 0; });
}

// An ADP file starts with its length field, which can be any four bytes,
// but the next twelve are zero, as almost no other format's are: with that
// fill it is taken for one whatever the first four are (also a file cut
// short, whose length no longer agrees). The exception: an MP3 file whose
// first frame is the encoder's information frame ("Xing", "Info" or "VBRI"
// after side information of zeros), as a file without tags starts.
const char* other_format(const std::uint8_t* header, std::size_t count) {
  const auto at = [&](std::size_t offset, const char* text) {
    return offset + std::strlen(text) <= count && std::memcmp(header + offset, text, std::strlen(text)) == 0;
  };
  const bool frame_sync = header[0] == 0xFF && (header[1] & 0xE0) == 0xE0;
  if (zero_fill(header)) {
    // The tag follows the frame's 4-byte header and 9, 17 or 32 bytes of
    // side information (MPEG-2 mono, MPEG-1 mono or MPEG-2 stereo, MPEG-1
    // stereo), or 32 bytes for VBRI.
    for (const std::size_t offset : {13u, 21u, 36u}) {
      if (frame_sync && (at(offset, "Xing") || at(offset, "Info") || at(offset, "VBRI"))) return "an MP3";
    }
    return nullptr;
  }
  const auto starts = [&](const char* text) { return at(0, text); };
  if (starts("RIFF") || starts("RF64") || starts("riff") || starts("BW64")) return "a WAV";
  if (starts("OggS")) return "an Ogg";
  if (starts("fLaC")) return "a FLAC";
  if (starts("ID3") || frame_sync) return "an MP3";
  if (starts("FORM")) return "an AIFF";
  if (starts("caff")) return "a CAF";
  if (starts(".snd")) return "an AU";
  return nullptr;
}

}  // namespace adp
