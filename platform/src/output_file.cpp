#include "platform/output_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "interrupt_cleanup.hpp"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/wide.hpp"
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#endif

namespace platform {

namespace {

using Kind = Status::Kind;

Status failure(Kind kind, int error) { return {kind, std::error_code(error, std::generic_category())}; }

#ifdef _WIN32
constexpr std::string_view separators = "/\\";
unsigned long process_id() { return GetCurrentProcessId(); }
Status system_failure(Kind kind) {
  return {kind, std::error_code(static_cast<int>(GetLastError()), std::system_category())};
}
#else
constexpr std::string_view separators = "/";
unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }
#endif

// `<destination>.tmp-<pid>-<attempt>`, beside the destination. The
// destination's own name is shortened, by whole characters, where the
// suffix would take the temporary name past the 255 bytes a file name may
// have; a clash with another shortened name only costs another attempt.
std::string temporary_name(const std::string& destination, unsigned attempt) {
  constexpr std::size_t max_name = 255;
  const std::string suffix = ".tmp-" + std::to_string(process_id()) + "-" + std::to_string(attempt);
  const std::size_t slash = destination.find_last_of(separators);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t keep = destination.size() - start;
  if (keep + suffix.size() > max_name) {
    keep = max_name - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(destination[start + keep]) & 0xC0) == 0x80) --keep;
  }
  return destination.substr(0, start + keep) + suffix;
}

}  // namespace

OutputFile::OutputFile(std::string destination, Existing existing)
    : destination_(std::move(destination)), existing_(existing) {}

OutputFile::~OutputFile() { discard(); }

#ifdef _WIN32

Status OutputFile::open() {
  if (destination_.empty()) return failure(Kind::cannot_create, ENOENT);
  const std::wstring wide = widen_path(destination_);
  // A device (NUL, CON, a named pipe) cannot be renamed over: it is written
  // in place.
  const HANDLE existing = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(existing), _O_WRONLY | _O_BINARY);
      if (fd < 0) {
        CloseHandle(existing);
        return failure(Kind::cannot_create, EBADF);
      }
      stream_ = _fdopen(fd, "wb");
      if (stream_ == nullptr) {
        _close(fd);
        return failure(Kind::cannot_create, errno);
      }
      return {};
    }
    CloseHandle(existing);
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return failure(Kind::cannot_create, EISDIR);
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && existing_ == Existing::keep) return failure(Kind::cannot_create, EEXIST);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = temporary_name(destination_, attempt);
    const int ticket = remove_if_interrupted(candidate);
    // Shared for deletion, so that an interrupt can remove it while open.
    const HANDLE created = CreateFileW(widen_path(candidate).c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
      const Status failed = system_failure(Kind::cannot_create);
      forget_interrupted(ticket);
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return failed;
    }
    temporary_ = candidate;
    interrupt_ticket_ = ticket;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(created), _O_WRONLY | _O_BINARY);
    stream_ = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (stream_ == nullptr) {
      if (fd < 0)
        CloseHandle(created);
      else
        _close(fd);
      discard();
      return failure(Kind::cannot_create, EMFILE);
    }
    return {};
  }
  return failure(Kind::cannot_create, EEXIST);
}

namespace {

// Write-through: the move is on the disk when it returns.
Status rename_over(const std::string& from, const std::string& to, Existing existing) {
  const DWORD replace = existing == Existing::replace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (MoveFileExW(widen_path(from).c_str(), widen_path(to).c_str(), replace | MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return failure(Kind::cannot_create, EEXIST);
  return {Kind::cannot_create, std::error_code(static_cast<int>(error), std::system_category())};
}

void remove_file(const std::string& path) { DeleteFileW(widen_path(path).c_str()); }

// The file's contents on the disk before it takes the destination's name.
bool sync_file(std::FILE* stream) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) != 0;
}

void sync_folder_of(const std::string&) {}  // the write-through move has done it

}  // namespace

void sync_folders_at_the_end() {}
void sync_pending_folders() {}

void report_write_signals_as_errors() {}

#else

namespace {

// What a replaced file had, the new one gets: owner and group where this
// process may give them, and the permission bits.
void copy_attributes(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // not ours to give: the new file keeps this process's owner and group
  }
  ::fchmod(fd, old.st_mode & 07777);
}

Status rename_over(const std::string& from, const std::string& to, Existing existing) {
  if (existing == Existing::replace) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return failure(Kind::cannot_create, errno);
  }
  // Never over a file that appeared meanwhile: an atomic rename that refuses
  // to replace, or where the file system has none, a link and an unlink.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return failure(Kind::cannot_create, errno);
  if (::link(from.c_str(), to.c_str()) != 0) return failure(Kind::cannot_create, errno);
  ::unlink(from.c_str());
  return {};
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

// The file's contents on the disk before it takes the destination's name,
// so that a crash or a power cut after the rename cannot leave it empty.
bool sync_file(std::FILE* stream) { return ::fsync(::fileno(stream)) == 0 || errno == EINVAL; }

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Folders whose new entries are yet to be put on the disk, in a batch.
std::mutex pending_mutex;
std::set<std::string> pending_folders;
bool folders_at_the_end = false;

// The folder's entry for a renamed file on the disk: now, or in a batch
// once at its end (sync_pending_folders).
void sync_folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  {
    const std::lock_guard<std::mutex> lock(pending_mutex);
    if (folders_at_the_end) {
      pending_folders.insert(std::move(folder));
      return;
    }
  }
  sync_folder(folder);
}

// The process id in a temporary name of ours (`<name>.tmp-<pid>-<n>`), or 0.
pid_t temporary_owner(std::string_view name) {
  const std::size_t mark = name.rfind(".tmp-");
  if (mark == std::string_view::npos || mark == 0) return 0;
  const std::string_view rest = name.substr(mark + 5);
  const std::size_t dash = rest.find('-');
  const auto all_digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos || !all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1))) {
    return 0;
  }
  return static_cast<pid_t>(std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10));
}

// A run that was killed outright (SIGKILL, a crash, a power cut) could not
// remove its temporary files: the first write into a directory removes
// those of ours whose process no longer exists. Once per directory and run.
void remove_stale_temporaries(const std::string& destination) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  const std::size_t slash = destination.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash + 1);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!cleaned.insert(folder).second) return;
  }
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(directory)) {
    const pid_t owner = temporary_owner(entry->d_name);
    if (owner <= 0 || owner == self || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string path = (slash == std::string::npos ? std::string() : folder) + entry->d_name;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
      ::unlink(path.c_str());
  }
  ::closedir(directory);
}

}  // namespace

Status OutputFile::open() {
  if (destination_.empty()) return failure(Kind::cannot_create, ENOENT);
  struct stat info;
  if (::lstat(destination_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char* target = ::realpath(destination_.c_str(), nullptr);
    if (target == nullptr) return failure(Kind::cannot_create, errno);  // a dangling link
    destination_ = target;
    std::free(target);
  }
  const bool exists = ::stat(destination_.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return failure(Kind::cannot_create, errno);
  if (exists && S_ISDIR(info.st_mode)) return failure(Kind::cannot_create, EISDIR);
  if (exists && S_ISREG(info.st_mode) && existing_ == Existing::keep) return failure(Kind::cannot_create, EEXIST);
  // A device or a FIFO is the destination itself, and renaming a file over
  // it would destroy it; replacing a file with other links would cut them.
  if (exists && !S_ISREG(info.st_mode)) return open_in_place(false);
  if (exists && info.st_nlink > 1) return open_in_place(true);
  remove_stale_temporaries(destination_);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = temporary_name(destination_, attempt);
    // Listed as it is created, so that no moment leaves it unlisted.
    int ticket = -1;
    const int fd = create_listed(
        candidate,
        [&] {
          // 0666 less the umask, as for any newly created file.
          return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        },
        ticket);
    if (fd < 0) {
      const int error = errno;
      if (error == EEXIST) continue;  // only a name clash is worth another try
      // A directory where nothing can be created: an existing file there
      // can still be written, as `echo > file` would.
      if (exists && (error == EACCES || error == EPERM || error == EROFS)) return open_in_place(true);
      return failure(Kind::cannot_create, error);
    }
    temporary_ = candidate;
    interrupt_ticket_ = ticket;
    if (exists) copy_attributes(fd, info);
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
      const int error = errno;
      ::close(fd);
      discard();
      return failure(Kind::cannot_create, error);
    }
    return {};
  }
  return failure(Kind::cannot_create, EEXIST);
}

Status OutputFile::open_in_place(bool truncate) {
  // A FIFO opens once it has a reader, as it would for any writer.
  int fd;
  do {
    fd = ::open(destination_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failure(Kind::cannot_create, errno);
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const int error = errno;
    ::close(fd);
    return failure(Kind::cannot_create, error);
  }
  return {};
}

void sync_folders_at_the_end() {
  const std::lock_guard<std::mutex> lock(pending_mutex);
  folders_at_the_end = true;
}

void sync_pending_folders() {
  std::set<std::string> folders;
  {
    const std::lock_guard<std::mutex> lock(pending_mutex);
    folders.swap(pending_folders);
  }
  for (const std::string& folder : folders) sync_folder(folder);
}

void report_write_signals_as_errors() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

#endif

bool OutputFile::write(const void* data, std::uint64_t size) {
  if (write_error_) return false;
  constexpr std::uint64_t piece = std::uint64_t{1} << 20;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::uint64_t done = 0; done < size;) {
    const auto count = static_cast<std::size_t>(std::min(piece, size - done));
    errno = 0;
    if (std::fwrite(bytes + done, 1, count, stream_) != count) {
      write_error_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
      return false;
    }
    done += count;
  }
  return true;
}

Status OutputFile::commit() {
  if (stream_ == nullptr) return failure(Kind::cannot_create, EBADF);
  errno = 0;
  const bool flushed =
      std::fflush(stream_) == 0 && std::ferror(stream_) == 0 && (temporary_.empty() || sync_file(stream_));
  if (!flushed && !write_error_) write_error_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  errno = 0;
  const bool closed = std::fclose(stream_) == 0;
  if (!closed && !write_error_) write_error_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  stream_ = nullptr;
  if (write_error_) {
    discard();
    return {Kind::write_error, write_error_};
  }
  if (!temporary_.empty()) {
    const Status renamed = rename_over(temporary_, destination_, existing_);
    if (!renamed.ok()) {
      discard();
      return renamed;
    }
    temporary_.clear();
    forget_interrupted(interrupt_ticket_);
    interrupt_ticket_ = -1;
    sync_folder_of(destination_);
  }
  return {};
}

void OutputFile::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    remove_file(temporary_);
    temporary_.clear();
  }
  forget_interrupted(interrupt_ticket_);
  interrupt_ticket_ = -1;
}

}  // namespace platform
