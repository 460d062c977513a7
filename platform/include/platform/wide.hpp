#pragma once

#ifdef _WIN32
#include <string>

namespace platform {

// Windows names files and arguments in UTF-16; the tools speak UTF-8.
std::wstring widen(const std::string& utf8);
// A UTF-8 path for the wide file functions; one longer than the old limit
// of 260 characters is made absolute with the \\?\ prefix, which lifts it.
std::wstring widen_path(const std::string& utf8);
std::string narrow(const wchar_t* wide);

}  // namespace platform
#endif
