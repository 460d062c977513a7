#include "platform/output_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "interrupt_cleanup.hpp"
#include "platform/folders.hpp"
#include "platform/standard_output.hpp"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <mutex>

#include "platform/wide.hpp"
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
#else
constexpr std::string_view separators = "/";
unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }
#endif

// `<destination>.adp-tools-partial-<pid>-<attempt>`, beside the destination. The
// destination's own name is shortened, by whole characters, where the
// suffix would take the temporary name past the 255 bytes a file name may
// have; a clash with another shortened name only costs another attempt.
std::string temporary_name(const std::string& destination, unsigned attempt) {
  constexpr std::size_t max_name = 255;
  const std::string suffix = temporary_infix + std::to_string(process_id()) + "-" + std::to_string(attempt);
  const std::size_t slash = destination.find_last_of(separators);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t keep = destination.size() - start;
  if (keep + suffix.size() > max_name) {
    keep = max_name - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(destination[start + keep]) & 0xC0) == 0x80) --keep;
  }
  return destination.substr(0, start + keep) + suffix;
}

// No file a user keeps starts so: a DEL, then the tools' name.
constexpr std::uint8_t partial_mark[OutputFile::mark_size] = {0x7F, 'a', 'd', 'p', '-', 't', 'o', 'o',
                                                              'l',  's', ' ', 'p', 'a', 'r', 't', '\n'};

}  // namespace

OutputFile::OutputFile(std::string destination, Existing existing)
    : destination_(std::move(destination)), existing_(existing) {}

OutputFile::~OutputFile() { discard(); }

#ifdef _WIN32

namespace {

// The tree a batch writes into (anchor_output_tree): the prefix its
// outputs' paths have, and where its root is on the disk, links resolved.
std::mutex anchor_mutex;
std::string anchor_prefix;
std::wstring anchor_final;

std::string normal_path(const std::string& path) {
  std::string normal = std::filesystem::path(std::u8string(path.begin(), path.end())).lexically_normal().string();
  std::replace(normal.begin(), normal.end(), '/', '\\');
  return normal;
}

std::wstring final_path(HANDLE handle) {
  std::wstring path(1024, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    path.resize(length + 1);
  }
}

bool starts_with_ignoring_case(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() &&
         CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// Whether a file just created for `destination` lies where the tree says:
// Windows has no creation relative to a folder's handle, so a folder of
// the tree swapped for a link is found after the open.
bool inside_the_tree(const std::string& destination, HANDLE created) {
  const std::lock_guard<std::mutex> lock(anchor_mutex);
  if (anchor_final.empty() || !normal_path(destination).starts_with(anchor_prefix)) return true;
  return starts_with_ignoring_case(final_path(created), anchor_final);
}

}  // namespace

void anchor_output_tree(const std::string& root) {
  if (!make_folders(root).ok()) return;
  const HANDLE folder = CreateFileW(widen_path(root).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return;
  std::wstring resolved = final_path(folder);
  CloseHandle(folder);
  if (resolved.empty()) return;
  if (resolved.back() != L'\\') resolved += L'\\';
  const std::lock_guard<std::mutex> lock(anchor_mutex);
  anchor_final = resolved;
  anchor_prefix = normal_path(root);
  if (!anchor_prefix.ends_with('\\')) anchor_prefix += '\\';
}

Status make_output_folders(const std::string& folder) {
  std::string prefix;
  {
    const std::lock_guard<std::mutex> lock(anchor_mutex);
    prefix = anchor_prefix;
  }
  const std::string normal = normal_path(folder);
  if (prefix.empty() || !normal.starts_with(prefix)) return make_folders(folder);
  // Below the tree's root no folder may be a link.
  std::string so_far = prefix;
  std::string rest = normal.substr(prefix.size());
  while (!rest.empty()) {
    const std::size_t slash = rest.find('\\');
    so_far += rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (file_kind(so_far) == FileKind::link_to_folder) return failure(Kind::cannot_create, ENOTDIR);
    if (const Status made = make_folders(so_far); !made.ok()) return made;
    so_far += '\\';
  }
  return {};
}

Status OutputFile::open() {
  if (destination_.empty()) return failure(Kind::cannot_create, ENOENT);
  if (const int shell = descriptor_named(destination_); shell >= 0) {
    const int fd = _dup(shell);
    if (fd >= 0) _setmode(fd, _O_BINARY);
    return open_as_it_is(fd);
  }
  const std::wstring wide = widen_path(destination_);
  // A pipe and NUL are written as they are; any other device is refused.
  const HANDLE existing = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(existing);
    if (type != FILE_TYPE_DISK) {
      if (type != FILE_TYPE_PIPE && windows_device_name(destination_) != "NUL") {
        CloseHandle(existing);
        return {Kind::cannot_create, make_error_code(OutputRefusal::a_device)};
      }
      const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(existing), _O_WRONLY | _O_BINARY);
      if (fd < 0) CloseHandle(existing);
      return open_as_it_is(fd);
    }
    CloseHandle(existing);
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return failure(Kind::cannot_create, EISDIR);
  }
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && existing_ == Existing::keep) return failure(Kind::cannot_create, EEXIST);
  return open_temporary(exists);
}

Status OutputFile::open_temporary(bool exists) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = temporary_name(destination_, attempt);
    const int ticket = remove_if_interrupted(candidate);
    // Shared for deletion, so that an interrupt can remove it while open.
    const HANDLE created = CreateFileW(widen_path(candidate).c_str(), GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      forget_interrupted(ticket);
      if (error == ERROR_FILE_EXISTS) continue;
      if (exists && error == ERROR_ACCESS_DENIED) {
        return {Kind::cannot_create, make_error_code(OutputRefusal::no_new_file_beside_it)};
      }
      return {Kind::cannot_create, std::error_code(static_cast<int>(error), std::system_category())};
    }
    if (!inside_the_tree(destination_, created)) {
      FILE_DISPOSITION_INFO remove{TRUE};
      SetFileInformationByHandle(created, FileDispositionInfo, &remove, sizeof remove);
      CloseHandle(created);
      forget_interrupted(ticket);
      return failure(Kind::cannot_create, ENOTDIR);
    }
    temporary_ = candidate;
    interrupt_ticket_ = ticket;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(created), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(created);
    return open_as_it_is(fd);
  }
  return failure(Kind::cannot_create, EEXIST);
}

namespace {

// Write-through: the move is on the disk when it returns.
Status rename_over(const std::string& from, const std::string& to, Existing existing) {
  const DWORD replace = existing == Existing::replace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (MoveFileExW(widen_path(from).c_str(), widen_path(to).c_str(), replace | MOVEFILE_WRITE_THROUGH)) return {};
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return failure(Kind::cannot_create, EEXIST);
  // A file open in another program without leave to delete it cannot be
  // replaced, which the move calls "Access denied": asked to delete, the
  // system tells that case apart.
  if (error == ERROR_ACCESS_DENIED) {
    const HANDLE target =
        CreateFileW(widen_path(to).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) error = ERROR_SHARING_VIOLATION;
    if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  }
  return {Kind::cannot_create, windows_error(error)};
}

// The file's contents on the disk before it takes the destination's name.
bool sync_file(std::FILE* stream) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) != 0;
}

void sync_folder_of(const std::string&) {}  // the write-through move has done it

}  // namespace

Status OutputFile::put_in_place() { return rename_over(temporary_, destination_, existing_); }
void OutputFile::remove_temporary() { DeleteFileW(widen_path(temporary_).c_str()); }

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

Status rename_over(int at, const std::string& from, const std::string& to, Existing existing) {
  if (existing == Existing::replace) {
    if (::renameat(at, from.c_str(), at, to.c_str()) == 0) return {};
    return failure(Kind::cannot_create, errno);
  }
  // Never over a file that appeared meanwhile: an atomic rename that refuses
  // to replace, or where the file system has none, a link and an unlink.
  if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return failure(Kind::cannot_create, errno);
  if (::linkat(at, from.c_str(), at, to.c_str(), 0) != 0) return failure(Kind::cannot_create, errno);
  ::unlinkat(at, from.c_str(), 0);
  return {};
}

// The tree a batch writes into (anchor_output_tree): its root opened once,
// and the prefix its outputs' paths have.
std::mutex anchor_mutex;
int anchor_fd = -1;
std::string anchor_prefix;

std::string normal_path(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

// For a path below the anchored tree: its folder, each folder on the way
// entered from the one above without following a link (and made first,
// with `make_missing`), and its name there. -1 with errno where a folder on
// the way is a link or no folder; -2 for a path that is not below the tree.
int enter_below_anchor(const std::string& path, bool make_missing, std::string& name) {
  int folder;
  std::string rest;
  {
    const std::lock_guard<std::mutex> lock(anchor_mutex);
    const std::string normal = normal_path(path);
    if (anchor_fd < 0 || !normal.starts_with(anchor_prefix) || normal.size() == anchor_prefix.size()) return -2;
    rest = normal.substr(anchor_prefix.size());
    folder = ::fcntl(anchor_fd, F_DUPFD_CLOEXEC, 0);
  }
  if (folder < 0) return -1;
  for (std::size_t slash; (slash = rest.find('/')) != std::string::npos;) {
    const std::string part = rest.substr(0, slash);
    rest.erase(0, slash + 1);
    if (part.empty() || part == ".") continue;
    if (make_missing && ::mkdirat(folder, part.c_str(), 0777) != 0 && errno != EEXIST) {
      const int error = errno;
      ::close(folder);
      errno = error;
      return -1;
    }
    const int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(folder);
    if (next < 0) {
      // A link where a folder of the tree should be: not followed.
      errno = error == ELOOP ? ENOTDIR : error;
      return -1;
    }
    folder = next;
  }
  name = rest;
  return folder;
}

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

// Whether a name is one of our temporary names: `<name>` + the infix +
// `<digits>-<digits>`.
bool is_temporary_name(std::string_view name) {
  const std::size_t mark = name.rfind(temporary_infix);
  if (mark == std::string_view::npos || mark == 0) return false;
  const std::string_view rest = name.substr(mark + std::string_view(temporary_infix).size());
  const std::size_t dash = rest.find('-');
  const auto all_digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash != std::string_view::npos && all_digits(rest.substr(0, dash)) && all_digits(rest.substr(dash + 1));
}

// A lock on the whole file that belongs to the open file itself, not to the
// process, so that it holds against any other open of it: in another thread
// of this process, another process, another process-id namespace (a
// container), and through a network file system that passes locks on.
bool lock_whole_file(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A run that was killed outright (SIGKILL, a crash, a power cut) could not
// remove its temporary file: the first write into a directory removes those
// that provably are one, a temporary name and the mark inside, whose writer
// is gone: its lock stands while it writes. A name that only looks alike is
// never touched. Once per directory and run.
void remove_stale_temporaries(const std::string& destination) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  const std::size_t slash = destination.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash + 1);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!cleaned.insert(folder).second) return;
  }
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return;
  DIR* directory = ::fdopendir(folder_fd);
  if (directory == nullptr) {
    ::close(folder_fd);
    return;
  }
  while (const dirent* entry = ::readdir(directory)) {
    if (!is_temporary_name(entry->d_name)) continue;
    const int fd = ::openat(folder_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    std::uint8_t start[OutputFile::mark_size];
    const bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                       ::pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
                       std::equal(start, start + sizeof start, partial_mark) && lock_whole_file(fd, F_RDLCK) &&
                       ::fstatat(folder_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (stale) ::unlinkat(folder_fd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(directory);
}

bool is_the_null_device(const struct stat& info) {
  struct stat null;
  return S_ISCHR(info.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == info.st_rdev;
}

}  // namespace

Status OutputFile::open() {
  if (destination_.empty()) return failure(Kind::cannot_create, ENOENT);
  if (const int shell = descriptor_named(destination_); shell >= 0) {
    const int fd = ::fcntl(shell, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return failure(Kind::cannot_create, errno);
    return open_as_it_is(fd);
  }
  name_ = destination_;
  if (const int folder = enter_below_anchor(destination_, false, name_); folder != -2) {
    if (folder < 0) return failure(Kind::cannot_create, errno);
    folder_ = folder;
  }
  struct stat info;
  if (::fstatat(at(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    // A link to the file replaces the file; it is resolved once, and its
    // target's folder then entered as it is.
    const std::string seen = folder_ < 0 ? destination_ : "/proc/self/fd/" + std::to_string(folder_) + "/" + name_;
    char* target = ::realpath(seen.c_str(), nullptr);
    if (target == nullptr) return failure(Kind::cannot_create, errno);  // dangling, or a loop
    destination_ = name_ = target;
    std::free(target);
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
  }
  const bool exists = ::fstatat(at(), name_.c_str(), &info, 0) == 0;
  if (!exists && errno != ENOENT) return failure(Kind::cannot_create, errno);
  if (exists && S_ISDIR(info.st_mode)) return failure(Kind::cannot_create, EISDIR);
  if (exists && !S_ISREG(info.st_mode)) {
    // A FIFO is the destination itself, and renaming a file over it would
    // destroy it. Of the devices only the null device is written.
    if ((S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) && !is_the_null_device(info)) {
      return {Kind::cannot_create, make_error_code(OutputRefusal::a_device)};
    }
    // Opened without following a link, and checked to be what was looked
    // at: a name swapped meanwhile is not written. A FIFO opens once it
    // has a reader, as it would for any writer.
    int fd;
    do {
      fd = ::openat(at(), name_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failure(Kind::cannot_create, errno);
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
      ::close(fd);
      return {Kind::cannot_create, make_error_code(OutputRefusal::changed_while_opened)};
    }
    return open_as_it_is(fd);
  }
  if (exists && existing_ == Existing::keep) return failure(Kind::cannot_create, EEXIST);
  remove_stale_temporaries(destination_);
  return open_temporary(exists, info);
}

Status OutputFile::open_temporary(bool exists, const struct stat& old) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = temporary_name(destination_, attempt);
    const std::string candidate_name = temporary_name(name_, attempt);
    // Listed as it is created, so that no moment leaves it unlisted. Never
    // through a link: O_EXCL fails on any name that exists.
    int ticket = -1;
    const int fd = create_listed(
        candidate,
        [&] {
          // 0666 less the umask, as for any newly created file.
          return ::openat(at(), candidate_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        },
        ticket);
    if (fd < 0) {
      const int error = errno;
      if (error == EEXIST) continue;  // only a name clash is worth another try
      if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
        return {Kind::cannot_create, make_error_code(OutputRefusal::no_new_file_beside_it)};
      }
      return failure(Kind::cannot_create, error);
    }
    temporary_ = candidate;
    temporary_name_ = candidate_name;
    interrupt_ticket_ = ticket;
    // Held until the file is closed: while it stands, no sweep takes the
    // file for a dead run's. Where the file system has no locks, no sweep
    // can take it either.
    lock_whole_file(fd, F_WRLCK);
    if (exists) copy_attributes(fd, old);
    return open_as_it_is(fd);
  }
  return failure(Kind::cannot_create, EEXIST);
}

int OutputFile::at() const { return folder_ >= 0 ? folder_ : AT_FDCWD; }

Status OutputFile::put_in_place() { return rename_over(at(), temporary_name_, name_, existing_); }

void OutputFile::remove_temporary() { ::unlinkat(at(), temporary_name_.c_str(), 0); }

void anchor_output_tree(const std::string& root) {
  if (!make_folders(root).ok()) return;
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const std::lock_guard<std::mutex> lock(anchor_mutex);
  if (anchor_fd >= 0) ::close(anchor_fd);
  anchor_fd = fd;
  anchor_prefix = normal_path(root);
  if (!anchor_prefix.ends_with('/')) anchor_prefix += '/';
}

Status make_output_folders(const std::string& folder) {
  std::string name;
  const int entered = enter_below_anchor(folder + "/.", true, name);
  if (entered == -2) return make_folders(folder);
  if (entered < 0) return failure(Kind::cannot_create, errno);
  ::close(entered);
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

Status OutputFile::open_as_it_is(int fd) {
  if (fd < 0) {
    const int error = errno != 0 ? errno : EBADF;
    discard();
    return failure(Kind::cannot_create, error);
  }
#ifdef _WIN32
  stream_ = _fdopen(fd, "wb");
#else
  stream_ = ::fdopen(fd, "wb");
#endif
  if (stream_ == nullptr) {
    const int error = errno;
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    discard();
    return failure(Kind::cannot_create, error);
  }
  // A temporary file carries the mark until it is complete.
  if (!temporary_.empty()) write_stream(partial_mark, sizeof partial_mark);
  return {};
}

bool OutputFile::write(const void* data, std::uint64_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (!temporary_.empty() && written_ < mark_size) {
    const std::uint64_t held = std::min<std::uint64_t>(size, mark_size - written_);
    std::copy(bytes, bytes + held, head_ + written_);
    written_ += held;
    bytes += held;
    size -= held;
  }
  written_ += size;
  return write_stream(bytes, size);
}

bool OutputFile::write_stream(const std::uint8_t* bytes, std::uint64_t size) {
  if (write_error_) return false;
  constexpr std::uint64_t piece = std::uint64_t{1} << 20;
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

namespace {

bool set_file_time(std::FILE* stream, const FileTime& time) {
#ifdef _WIN32
  const std::int64_t ticks = time.seconds * 10000000 + time.nanoseconds / 100 + 116444736000000000LL;
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  written.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return SetFileTime(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), nullptr, nullptr, &written) != 0;
#else
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)}};
  return ::futimens(::fileno(stream), times) == 0;
#endif
}

bool cut_to(std::FILE* stream, std::uint64_t size) {
#ifdef _WIN32
  return _chsize_s(_fileno(stream), static_cast<long long>(size)) == 0;
#else
  return ::ftruncate(::fileno(stream), static_cast<off_t>(size)) == 0;
#endif
}

}  // namespace

// The file's own first bytes over the mark, once all the rest is written.
void OutputFile::put_head_in_place() {
  const std::uint64_t head = std::min<std::uint64_t>(written_, mark_size);
  errno = 0;
  const bool done = std::fflush(stream_) == 0 && std::fseek(stream_, 0, SEEK_SET) == 0 &&
                    std::fwrite(head_, 1, head, stream_) == head && std::fflush(stream_) == 0 &&
                    (written_ >= mark_size || cut_to(stream_, written_));
  if (!done && !write_error_) write_error_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

Status OutputFile::commit() {
  if (stream_ == nullptr) return failure(Kind::cannot_create, EBADF);
  if (!temporary_.empty() && !write_error_) put_head_in_place();
  // After the last write, which would change it again.
  if (!temporary_.empty() && !write_error_ && modified_time_ && std::fflush(stream_) == 0) {
    set_file_time(stream_, *modified_time_);
  }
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
    const Status renamed = put_in_place();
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
    remove_temporary();
    temporary_.clear();
  }
  forget_interrupted(interrupt_ticket_);
  interrupt_ticket_ = -1;
#ifndef _WIN32
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
#endif
}

}  // namespace platform
