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

namespace {

bool is_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::FILE* create_exclusive(const std::string& path) {
  int fd = -1;
  if (_wsopen_s(&fd, widen(path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYNO,
                _S_IREAD | _S_IWRITE) != 0) {
    return nullptr;
  }
  std::FILE* stream = _wfdopen(fd, L"wb");
  if (stream == nullptr) _close(fd);
  return stream;
}

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const std::string& path) { return _wremove(widen(path).c_str()) == 0; }

std::string resolve_destination(const std::string& path) { return path; }

unsigned long process_id() { return GetCurrentProcessId(); }

}  // namespace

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

namespace {

bool is_directory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::FILE* create_exclusive(const std::string& path) {
  // 0666 less the umask, as for any newly created file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) ::close(fd);
  return stream;
}

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// Writing through a symbolic link replaces the file it points to, as an
// ordinary create would, and keeps the link. A dangling link resolves to
// nothing, and the output is then refused.
std::string resolve_destination(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* target = ::realpath(path.c_str(), nullptr);
  if (target == nullptr) return {};
  std::string resolved = target;
  std::free(target);
  return resolved;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace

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

ReplacingFile::ReplacingFile(std::string destination) : destination_(std::move(destination)) {}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open() {
  destination_ = resolve_destination(destination_);
  if (destination_.empty() || is_directory(destination_)) return false;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = destination_ + ".tmp-" + std::to_string(process_id()) + "-" +
                            std::to_string(attempt);
    stream_ = create_exclusive(candidate);
    if (stream_ != nullptr) {
      temporary_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) return false;  // only a name clash is worth another try
  }
  return false;
}

ReplacingFile::Result ReplacingFile::commit() {
  const bool flushed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!flushed || !closed) {
    discard();
    return Result::write_failed;
  }
  if (!replace_file(temporary_, destination_)) {
    discard();
    return Result::create_failed;
  }
  temporary_.clear();
  return Result::ok;
}

void ReplacingFile::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    remove_file(temporary_);
    temporary_.clear();
  }
}

}  // namespace platform
