#include "platform/files.hpp"
#include "platform/wide.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#endif

namespace platform {

#ifdef _WIN32

std::FILE* open_input(const char* path) {
  std::FILE* file = _wfopen(widen(path).c_str(), L"rb");
  if (file == nullptr) return nullptr;
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::optional<std::uint64_t> file_length(std::FILE* file) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return std::nullopt;
  const long long length = _ftelli64(file);
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

bool seek_to(std::FILE* file, std::uint64_t offset) {
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
}

namespace {

// One positional read; fewer bytes only at the end of the file or on error.
std::uint64_t read_piece(std::FILE* file, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  std::uint64_t done = 0;
  while (done < size) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset + done);
    position.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, buffer + done, want, &got, &position) || got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace

#else

std::FILE* open_input(const char* path) {
  // Non-blocking, so that opening a FIFO without a writer cannot hang.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return file;
}

std::optional<std::uint64_t> file_length(std::FILE* file) {
  if (::fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
  const off_t length = ::ftello(file);
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

bool seek_to(std::FILE* file, std::uint64_t offset) {
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

namespace {

// One positional read; fewer bytes only at the end of the file or on error.
std::uint64_t read_piece(std::FILE* file, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size) {
  const int fd = ::fileno(file);
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30));
    const ssize_t got = ::pread(fd, buffer + done, want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::uint64_t>(got);
  }
  return done;
}

}  // namespace

#endif

std::uint64_t read_at(std::FILE* file, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size,
                      unsigned threads) {
  // Copying out of the page cache, and the first touch of each page of a new
  // buffer, go faster spread over processors; small reads are not worth it.
  constexpr std::uint64_t min_piece = std::uint64_t{8} << 20;
  constexpr unsigned max_pieces = 8;  // more threads copy no faster
  const std::uint64_t pieces = std::clamp<std::uint64_t>(size / min_piece, 1, std::clamp(threads, 1u, max_pieces));
  if (pieces == 1) return read_piece(file, offset, buffer, size);
  const std::uint64_t length = (size + pieces - 1) / pieces;
  std::uint64_t got[max_pieces] = {};
  auto read = [&](std::uint64_t i) {
    const std::uint64_t start = i * length;
    const std::uint64_t count = std::min(length, size - start);
    got[i] = read_piece(file, offset + start, buffer + start, count);
  };
  std::thread helpers[max_pieces];
  std::uint64_t next = 1;
  for (; next < pieces; ++next) {
    try {
      helpers[next] = std::thread(read, next);
    } catch (const std::exception&) {
      break;  // the rest is read here
    }
  }
  read(0);
  for (std::uint64_t i = next; i < pieces; ++i) read(i);  // those no thread took
  for (std::thread& helper : helpers) {
    if (helper.joinable()) helper.join();
  }
  // Bytes count only up to the first piece that fell short.
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < pieces; ++i) {
    total += got[i];
    if (got[i] < std::min(length, size - i * length)) break;
  }
  return total;
}

bool write_bytes(std::FILE* file, const void* data, std::uint64_t size) {
  // In 1 MiB pieces: on Linux (ext4) a single write of tens of megabytes
  // often took two to five times as long as the same bytes in pieces.
  constexpr std::uint64_t piece = std::uint64_t{1} << 20;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::uint64_t done = 0; done < size;) {
    const auto count = static_cast<std::size_t>(std::min(piece, size - done));
    if (std::fwrite(bytes + done, 1, count, file) != count) return false;
    done += count;
  }
  return true;
}

}  // namespace platform
