#include "platform/arguments.hpp"
#include "platform/wide.hpp"

#include <algorithm>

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

std::vector<std::string> expand_wildcards(const std::vector<std::string>& names) {
  std::vector<std::string> expanded;
  for (const std::string& name : names) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    if (name.find_first_of("*?", folder.size()) == std::string::npos) {
      expanded.push_back(name);
      continue;
    }
    std::vector<std::string> matches;
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileExW(widen_path(name).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string match = narrow(found.cFileName);
        if (match != "." && match != "..") matches.push_back(folder + match);
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    if (matches.empty()) matches.push_back(name);
    std::sort(matches.begin(), matches.end());
    expanded.insert(expanded.end(), matches.begin(), matches.end());
  }
  return expanded;
}

#else

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::vector<std::string> expand_wildcards(const std::vector<std::string>& names) { return names; }

#endif

}  // namespace platform
