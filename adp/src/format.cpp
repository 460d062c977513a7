#include "adp/format.hpp"

#include <algorithm>
#include <cstring>

namespace adp {

void pack_codes(std::span<const std::uint8_t> codes, std::span<std::uint8_t> block) {
  for (std::size_t k = 0; k < block.size(); ++k) {
    block[k] = code_byte(codes[2 * k], codes[2 * k + 1]);
  }
}

void write_header(std::uint32_t data_length, std::FILE* file) {
  const std::array<std::uint8_t, header_size> header = header_bytes(data_length);
  std::fwrite(header.data(), 1, header.size(), file);
}

bool zero_fill(const std::uint8_t* header) {
  return std::all_of(header + 4, header + header_size, [](std::uint8_t byte) { return byte == 0; });
}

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
