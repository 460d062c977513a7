/*
 * Gives the program its arguments as UTF-8 without the program name: Windows splits the process's
 * own UTF-16 command line and ignores argc and argv, other systems copy argv unchanged.
 */
#include "platform/arguments.hpp"
#include "platform/wide.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace platform {

#ifdef _WIN32

std::vector<std::string> utf8_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

#else

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

#endif

}  // namespace platform
