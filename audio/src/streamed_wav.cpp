/*
 * Works out a WAV's RIFF and data lengths from the size of the file itself. The start of the file
 * is read into a buffer, the lengths are corrected there, and the buffer goes back over the same
 * bytes only if one of them changed. The descriptor must be seekable, since the size comes from
 * seeking to its end.
 */
#include "streamed_wav.hpp"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

namespace audio {

namespace {

#ifdef _WIN32
std::int64_t seek(int fd, std::int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }
long read_bytes(int fd, std::uint8_t* bytes, unsigned size) { return _read(fd, bytes, size); }
long write_bytes(int fd, const std::uint8_t* bytes, unsigned size) { return _write(fd, bytes, size); }
#else
std::int64_t seek(int fd, std::int64_t offset, int whence) { return ::lseek(fd, offset, whence); }
long read_bytes(int fd, std::uint8_t* bytes, unsigned size) { return ::read(fd, bytes, size); }
long write_bytes(int fd, const std::uint8_t* bytes, unsigned size) { return ::write(fd, bytes, size); }
#endif

// The top byte is widened to unsigned first, as 0x80 or more shifted by 24 does not fit an int.
std::uint32_t little_endian_32(const std::uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void put_little_endian_32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool unknown(std::uint32_t length) { return length == 0 || length == 0xFFFFFFFFu; }

}  // namespace

void mend_streamed_wav_lengths(int fd) {
  // Headers before the data (fmt, LIST, fact) fit in the first 64 KiB.
  static constexpr unsigned looked_at = 1 << 16;
  std::uint8_t start[looked_at];
  const std::int64_t size = seek(fd, 0, SEEK_END);
  if (size < 12 || seek(fd, 0, SEEK_SET) != 0) return;
  const long got = read_bytes(fd, start, looked_at);
  seek(fd, 0, SEEK_SET);
  if (got < 12 || std::memcmp(start, "RIFF", 4) != 0 || std::memcmp(start + 8, "WAVE", 4) != 0) return;
  bool mended = false;
  // The RIFF length leaves out its own first 8 bytes: a file of 1044 bytes gets 1036. A size that
  // 32 bits cannot hold leaves the field alone.
  if (unknown(little_endian_32(start + 4)) && size - 8 < 0xFFFFFFFF) {
    put_little_endian_32(start + 4, static_cast<std::uint32_t>(size - 8));
    mended = true;
  }
  for (std::int64_t at = 12; at + 8 <= got;) {
    const std::uint32_t length = little_endian_32(start + at + 4);
    if (std::memcmp(start + at, "data", 4) == 0) {
      const std::int64_t present = size - (at + 8);
      if (unknown(length) && present > 0 && present < 0xFFFFFFFF) {
        put_little_endian_32(start + at + 4, static_cast<std::uint32_t>(present));
        mended = true;
      }
      break;
    }
    // Chunks are padded to an even length, so one of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + static_cast<std::int64_t>(length) + (length & 1);
  }
  if (mended) write_bytes(fd, start, static_cast<unsigned>(got));
  seek(fd, 0, SEEK_SET);
}

}  // namespace audio
