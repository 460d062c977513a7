/*
 * Makes folders, tells what kind of thing a path names, and lists the names in a folder.
 * make_folders walks a path from its root, asks file_kind about each part and has the platform's
 * make_folder create what is absent. Failures come back as a Status with the system's error,
 * except in file_kind, which folds them into its answer.
 */
#include "platform/folders.hpp"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide.hpp"
#else
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#endif

namespace platform {

namespace {

bool make_folder(const std::string& path, std::error_code& error);

}  // namespace

// For a/b/c where only a exists, this makes a/b and then a/b/c. Folders made before a failure
// stay, and an empty path succeeds without making anything.
Status make_folders(const std::string& folder) {
  // Built from char8_t so that the bytes are taken as UTF-8 on Windows too, not in the system's
  // code page.
  const std::filesystem::path whole(std::u8string(folder.begin(), folder.end()));
  std::filesystem::path so_far;
  for (const std::filesystem::path& part : whole) {
    so_far /= part;
    // A drive or root slash is not something to create. Where the path has no root name, this also
    // skips the empty last part that a trailing slash leaves.
    if (part == whole.root_name() || part == whole.root_directory()) continue;
    const std::u8string text = so_far.u8string();
    const std::string name(text.begin(), text.end());
    const FileKind kind = file_kind(name);
    if (kind == FileKind::folder || kind == FileKind::link_to_folder) continue;
    std::error_code error = std::make_error_code(kind == FileKind::link_loop ? std::errc::too_many_symbolic_link_levels
                                                                             : std::errc::not_a_directory);
    // file_kind says dangling_link for a path that is simply absent too, so this is the one kind
    // for which creation is tried.
    if (kind != FileKind::dangling_link) return {Status::Kind::cannot_create, error};  // a file is in the way
    if (!make_folder(name, error)) return {Status::Kind::cannot_create, error};
  }
  return {};
}

#ifdef _WIN32

namespace {

bool make_folder(const std::string& path, std::error_code& error) {
  // A name that already exists counts as made, so another process creating the folder after
  // file_kind looked causes no failure.
  if (CreateDirectoryW(widen_path(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
  error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
  return false;
}

}  // namespace

// Gives the device's name in capitals, or an empty string. The folder, everything from the first
// dot, and then trailing spaces and colons are dropped: dir\nul.txt gives NUL and com1: gives
// COM1, while COM0 is no device.
std::string windows_device_name(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return name;
  const bool numbered =
      name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '1' && name[3] <= '9';
  return numbered ? name : std::string();
}

FileKind file_kind(const std::string& path) {
  if (!windows_device_name(path).empty()) return FileKind::other;
  const DWORD attributes = GetFileAttributesW(widen_path(path).c_str());
  // Every failure to read the attributes ends here, a missing path included; this version never
  // answers link_loop.
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::dangling_link;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return link ? FileKind::link_to_folder : FileKind::folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::other;
  return FileKind::regular;
}

Result<std::vector<std::string>> folder_names(const std::string& folder) {
  std::wstring pattern = widen_path(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return {{Status::Kind::cannot_open, std::error_code(static_cast<int>(GetLastError()), std::system_category())}};
  }
  Result<std::vector<std::string>> names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.value.push_back(narrow(name.c_str()));
  } while (FindNextFileW(search, &found));
  // Taken before FindClose, which may replace it. It separates the normal end of the listing from
  // a failure, after which the names found so far are still returned.
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    names.status = {Status::Kind::read_error, std::error_code(static_cast<int>(error), std::system_category())};
  }
  return names;
}

#else

namespace {

bool make_folder(const std::string& path, std::error_code& error) {
  // The mode is narrowed by the process's umask.
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
  error = std::error_code(errno, std::generic_category());
  return false;
}

}  // namespace

FileKind file_kind(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return FileKind::dangling_link;
  const bool link = S_ISLNK(info.st_mode);
  // The second call follows the link and overwrites info with its target's data, which is why link
  // was noted first. A link to a regular file therefore counts as regular.
  if (link && ::stat(path.c_str(), &info) != 0) return errno == ELOOP ? FileKind::link_loop : FileKind::dangling_link;
  if (S_ISDIR(info.st_mode)) return link ? FileKind::link_to_folder : FileKind::folder;
  return S_ISREG(info.st_mode) ? FileKind::regular : FileKind::other;
}

Result<std::vector<std::string>> folder_names(const std::string& folder) {
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return {{Status::Kind::cannot_open, std::error_code(errno, std::generic_category())}};
  Result<std::vector<std::string>> names;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // start at 0.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.value.push_back(name);
  }
  if (errno != 0) names.status = {Status::Kind::read_error, std::error_code(errno, std::generic_category())};
  ::closedir(directory);
  return names;
}

#endif

}  // namespace platform
