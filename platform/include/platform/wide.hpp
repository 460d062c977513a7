#pragma once

#ifdef _WIN32
#include <string>

namespace platform {

// Windows names files and arguments in UTF-16; the tools speak UTF-8.
std::wstring widen(const std::string& utf8);
std::string narrow(const wchar_t* wide);

}  // namespace platform
#endif
