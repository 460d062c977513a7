/*
 * Converts between UTF-8 and the wide strings of the Windows API, and rewrites long paths so that
 * they escape the usual length limit.
 */
#include "platform/wide.hpp"

#ifdef _WIN32
#include <windows.h>

namespace platform {

std::wstring widen(const std::string& utf8) {
  // The API treats a length of 0 as an error.
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::wstring widen_path(const std::string& utf8) {
  const std::wstring path = widen(utf8);
  // 248: the limit for a folder's name, which leaves room for a file's.
  if (path.size() < 248 || path.starts_with(L"\\\\?\\")) return path;
  // The prefix turns off path normalisation, so the path must be made absolute first. This call
  // counts the terminator, the second does not, and the resize drops it.
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
  // \\server\share becomes \\?\UNC\server\share.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string narrow(const wchar_t* wide) {
  // With -1 the count includes the terminator: "abc" gives 4, and the string holds 3.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace platform
#endif
