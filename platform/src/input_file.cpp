#include "platform/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <exception>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/wide.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// For errno values only; codes from GetLastError are numbered differently and go with
// system_category instead.
Status system_status(Status::Kind kind, int error) { return {kind, std::error_code(error, std::generic_category())}; }

// What one positional read came to: fewer bytes than asked at the end of
// the file, or with `error` set on a failure.
struct Piece {
  std::uint64_t got = 0;
  std::error_code error;
};

#ifdef _WIN32
int read_some(int fd, char* buffer, unsigned size) { return _read(fd, buffer, size); }
int write_some(int fd, const char* buffer, unsigned size) { return _write(fd, buffer, size); }
bool rewind_descriptor(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0; }
#else
int read_some(int fd, char* buffer, unsigned size) { return static_cast<int>(::read(fd, buffer, size)); }
int write_some(int fd, const char* buffer, unsigned size) { return static_cast<int>(::write(fd, buffer, size)); }
bool rewind_descriptor(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }
#endif

// Copies what is left of a stream into a file, and puts the file back at its
// start: a failed read or write (a full disk) fails the copy.
Status copy_stream(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const int got = read_some(from, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_status(Status::Kind::read_error, errno);
    }
    for (int done = 0; done < got;) {
      const int put = write_some(to, buffer + done, static_cast<unsigned>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return system_status(Status::Kind::read_error, put < 0 ? errno : EIO);
      done += put;
    }
  }
  if (!rewind_descriptor(to)) return system_status(Status::Kind::read_error, errno);
  return {};
}

}  // namespace

#ifdef _WIN32

// Why the C runtime could not open a file: its "Permission denied" may be
// the system's sharing violation, another program holding the file.
Status failed_open() {
  if (errno == EACCES) return {Status::Kind::cannot_open, windows_error(_doserrno)};
  return system_status(Status::Kind::cannot_open, errno);
}

Status InputFile::open(const std::string& path) {
  close();
  std::FILE* file = _wfopen(widen_path(path).c_str(), L"rb");
  if (file == nullptr) return failed_open();
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(file);
    return {Status::Kind::not_a_regular_file, {}};
  }
  file_ = file;
  return {};
}

void close_descriptor(int descriptor) { _close(descriptor); }

Result<int> open_regular_file(const std::string& path) {
  const int fd = _wopen(widen_path(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return {failed_open(), -1};
  struct _stat64 info;
  if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    _close(fd);
    return {{Status::Kind::not_a_regular_file, {}}, -1};
  }
  return {{}, fd};
}

namespace {

// Standard input as a descriptor of its own: itself where it is a file, else
// a copy of its stream in a temporary file.
Result<int> take_standard_input(bool& copied) {
  copied = false;
  if (_isatty(0))
    return {{Status::Kind::cannot_open, std::make_error_code(std::errc::inappropriate_io_control_operation)}, -1};
  const int fd = _dup(0);
  if (fd < 0) return {system_status(Status::Kind::cannot_open, errno), -1};
  _setmode(fd, _O_BINARY);
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK) return {{}, fd};
  // libsndfile cannot read a stream through a Windows pipe (its seeks there
  // fail, where on POSIX it takes them as no-ops): the stream is copied into
  // a temporary file, removed when it is closed.
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  int copy = -1;
  for (unsigned attempt = 0; copy < 0 && attempt < 100 && length > 0; ++attempt) {
    const std::wstring name = std::wstring(folder, length) + L"adptool-input-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt) + L".tmp";
    copy = _wopen(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
    if (copy < 0 && errno != EEXIST) break;
  }
  if (copy < 0) {
    const int error = errno;
    _close(fd);
    return {system_status(Status::Kind::cannot_open, error), -1};
  }
  const Status status = copy_stream(fd, copy);
  _close(fd);
  if (!status.ok()) {
    _close(copy);
    return {status, -1};
  }
  copied = true;
  return {{}, copy};
}

}  // namespace

namespace {

HANDLE opened_to_ask(const std::string& path) {
  return CreateFileW(widen_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
  const HANDLE file = opened_to_ask(path);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<std::uint64_t> file_index(const std::string& path) {
  const HANDLE file = opened_to_ask(path);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  // The file's index without its volume's serial number, which
  // GetFileInformationByHandle also asks the mount manager for.
  struct {
    LARGE_INTEGER index;
  } internal{};
  IO_STATUS_BLOCK status{};
  std::optional<std::uint64_t> index;
  if (NtQueryInformationFile(file, &status, &internal, sizeof internal, FileInternalInformation) >= 0) {
    index = static_cast<std::uint64_t>(internal.index.QuadPart);
  } else if (BY_HANDLE_FILE_INFORMATION info; GetFileInformationByHandle(file, &info)) {
    index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;  // a file system without it
  }
  CloseHandle(file);
  return index;
}

namespace {

// Windows counts 100 ns from 1601.
constexpr std::int64_t ticks_from_1601_to_1970 = 116444736000000000LL;

FileTime from_file_time(const FILETIME& time) {
  const std::int64_t ticks =
      static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime) -
      ticks_from_1601_to_1970;
  const std::int64_t seconds = ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
  return {seconds, static_cast<std::uint32_t>((ticks - seconds * 10000000) * 100)};
}

}  // namespace

std::optional<FileTime> modified_time(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(widen_path(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return from_file_time(data.ftLastWriteTime);
}

FileTime time_now() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return from_file_time(now);
}

std::uint64_t file_size(int descriptor) {
  struct _stat64 info;
  // A failed query gives 0 as well, so 0 does not prove that the file is empty.
  return _fstat64(descriptor, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

Result<std::uint64_t> InputFile::length() const {
  if (_fseeki64(file_, 0, SEEK_END) != 0) return {system_status(Status::Kind::read_error, errno)};
  const long long length = _ftelli64(file_);
  if (length < 0) return {system_status(Status::Kind::read_error, errno)};
  return {{}, static_cast<std::uint64_t>(length)};
}

namespace {

Piece read_piece(std::FILE* file, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  Piece piece;
  while (piece.got < size) {
    OVERLAPPED position{};
    // The 64-bit offset goes in two halves: 5 GiB is 0x140000000, giving Offset 0x40000000 and
    // OffsetHigh 1.
    position.Offset = static_cast<DWORD>(offset + piece.got);
    position.OffsetHigh = static_cast<DWORD>((offset + piece.got) >> 32);
    // ReadFile takes a 32-bit count, so longer reads go in steps of at most 1 GiB.
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size - piece.got, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, buffer + piece.got, want, &got, &position)) {
      const DWORD error = GetLastError();
      // Reading at or past the end reports this code; it is a short piece, not a failure.
      if (error != ERROR_HANDLE_EOF) piece.error = std::error_code(static_cast<int>(error), std::system_category());
      break;
    }
    if (got == 0) break;
    piece.got += got;
  }
  return piece;
}

}  // namespace

#else

Status InputFile::open(const std::string& path) {
  close();
  // Non-blocking, so that opening a FIFO without a writer cannot hang.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return system_status(Status::Kind::cannot_open, errno);
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {Status::Kind::not_a_regular_file, {}};
  }
  // On success the stream owns fd and fclose closes it; on failure fd is still ours to close.
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    return system_status(Status::Kind::cannot_open, error);
  }
  return {};
}

void close_descriptor(int descriptor) { ::close(descriptor); }

Result<int> open_regular_file(const std::string& path) {
  // Non-blocking for the opening only: the flag is cleared again before the descriptor is handed
  // over.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {system_status(Status::Kind::cannot_open, errno), -1};
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {{Status::Kind::not_a_regular_file, {}}, -1};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {{}, fd};
}

namespace {

// A file of no name in the folder for temporary files, gone once closed;
// where the file system makes no such file, one made and unlinked at once.
int nameless_temporary_file() {
  const char* folder = std::getenv("TMPDIR");
  const std::string where = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string pattern = where + "/adptool-input-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

namespace {

// Standard input as a descriptor of its own: itself where it is a file, else
// a copy of its stream in a temporary file.
Result<int> take_standard_input(bool& copied) {
  copied = false;
  if (::isatty(STDIN_FILENO))
    return {{Status::Kind::cannot_open, std::make_error_code(std::errc::inappropriate_io_control_operation)}, -1};
  struct stat info;
  if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return {system_status(Status::Kind::cannot_open, errno), -1};
    return {{}, fd};
  }
  // A pipe cannot seek, and the library reads some formats through a pipe
  // otherwise than from a file, or not at all (W64, CAF, RF64, FLAC) and an
  // MP3 past its buffer's end: the stream is copied into a temporary file,
  // so that it reads as the same file would.
  const int copy = nameless_temporary_file();
  if (copy < 0) return {system_status(Status::Kind::cannot_open, errno), -1};
  const Status status = copy_stream(STDIN_FILENO, copy);
  if (!status.ok()) {
    ::close(copy);
    return {status, -1};
  }
  copied = true;
  return {{}, copy};
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat info;
  // stat follows links, so a link and the file it points to have the same identity.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::uint64_t> file_index(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_ino);
}

std::optional<FileTime> modified_time(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

FileTime time_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

std::uint64_t file_size(int descriptor) {
  struct stat info;
  return ::fstat(descriptor, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

Result<std::uint64_t> InputFile::length() const {
  if (::fseeko(file_, 0, SEEK_END) != 0) return {system_status(Status::Kind::read_error, errno)};
  const off_t length = ::ftello(file_);
  if (length < 0) return {system_status(Status::Kind::read_error, errno)};
  return {{}, static_cast<std::uint64_t>(length)};
}

namespace {

Piece read_piece(std::FILE* file, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size) {
  const int fd = ::fileno(file);
  Piece piece;
  while (piece.got < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - piece.got, 1u << 30));
    const ssize_t got = ::pread(fd, buffer + piece.got, want, static_cast<off_t>(offset + piece.got));
    // A signal came before any byte was read; the same range is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) piece.error = std::error_code(errno, std::generic_category());
    if (got <= 0) break;
    piece.got += static_cast<std::uint64_t>(got);
  }
  return piece;
}

}  // namespace

#endif

void InputFile::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

Status InputFile::read_exact(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size, unsigned threads) const {
  // Copying out of the page cache, and the first touch of each page of a new
  // buffer, go faster spread over processors; small reads are not worth it.
  constexpr std::uint64_t min_piece = std::uint64_t{8} << 20;
  constexpr unsigned max_pieces = 8;  // more threads copy no faster
  // 20 MiB with 4 threads gives 2 pieces, and 100 MiB with 16 threads gives 12, cut to 8. A thread
  // count of 0 is taken as 1, and small or empty reads stay one piece.
  const std::uint64_t pieces = std::clamp<std::uint64_t>(size / min_piece, 1, std::clamp(threads, 1u, max_pieces));
  // Rounded up so that the pieces cover everything: 16 MiB + 1 byte in 2 pieces is 8388609 and
  // 8388608 bytes.
  const std::uint64_t length = (size + pieces - 1) / pieces;
  Piece got[max_pieces] = {};
  auto read = [&](std::uint64_t i) {
    const std::uint64_t start = i * length;
    // No lock is needed, as each piece has its own slot in got and its own stretch of the buffer.
    got[i] = read_piece(file_, offset + start, buffer + start, std::min(length, size - start));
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
  // The helpers use this call's locals and the caller's buffer, so they must finish before it
  // returns. Slots without a thread, slot 0 among them, are not joinable.
  for (std::thread& helper : helpers) {
    if (helper.joinable()) helper.join();
  }
  // Checked in file order, so the earliest bad piece decides the status, whichever thread finished
  // first. After a failure the buffer may be partly filled.
  for (std::uint64_t i = 0; i < pieces; ++i) {
    if (got[i].error) return {Status::Kind::read_error, got[i].error};
    if (got[i].got < std::min(length, size - i * length)) return {Status::Kind::ended_early, {}};
  }
  return {};
}

// Unlike read_exact, takes reaching the end as success, with the smaller count as the value. On an
// error the value still tells how many bytes arrived before it.
Result<std::uint64_t> InputFile::read_some(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size) const {
  const Piece piece = read_piece(file_, offset, buffer, size);
  if (piece.error) return {{Status::Kind::read_error, piece.error}, piece.got};
  return {{}, piece.got};
}

namespace {

std::mutex standard_input_mutex;
int standard_input_copy = -1;  // the copy of a stream, made once and kept

int duplicate(int descriptor) {
#ifdef _WIN32
  return _dup(descriptor);
#else
  return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
#endif
}

}  // namespace

// A stream can be read once: its copy serves every reader in the run (the
// layout guess, then the decoding), each from the start.
Result<int> open_standard_input(bool& copied) {
  const std::lock_guard<std::mutex> lock(standard_input_mutex);
  if (standard_input_copy < 0) {
    const Result<int> taken = take_standard_input(copied);
    if (!taken.ok() || !copied) return taken;
    standard_input_copy = taken.value;
  }
  copied = true;
  const int fd = duplicate(standard_input_copy);
  if (fd < 0) return {system_status(Status::Kind::cannot_open, errno), -1};
  if (!rewind_descriptor(fd)) {
    const int error = errno;
    close_descriptor(fd);
    return {system_status(Status::Kind::cannot_open, error), -1};
  }
  return {{}, fd};
}

Status InputFile::open_standard_input() {
  close();
  bool copied = false;
  const Result<int> descriptor = platform::open_standard_input(copied);
  if (!descriptor.ok()) return descriptor.status;
#ifdef _WIN32
  file_ = _fdopen(descriptor.value, "rb");
#else
  file_ = ::fdopen(descriptor.value, "rb");
#endif
  if (file_ == nullptr) {
    const int error = errno;
    close_descriptor(descriptor.value);
    return system_status(Status::Kind::cannot_open, error);
  }
  return {};
}

}  // namespace platform
