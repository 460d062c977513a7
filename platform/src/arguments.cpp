/*
 * Turns the process's command line into UTF-8 arguments and expands wildcards in file names. On
 * Windows the line is read afresh in UTF-16 and narrowed, then arguments run together by a
 * backslash before a closing quote are split again, and long-path prefixes come off last.
 * Elsewhere argv is taken as it is and names pass through unexpanded.
 */
#include "platform/arguments.hpp"
#include "platform/wide.hpp"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace platform {

std::vector<std::string> mend_quoted_backslashes(const std::vector<std::string>& arguments) {
  std::vector<std::string> mended;
  std::vector<std::string> pending(arguments.rbegin(), arguments.rend());  // a stack, the next last
  while (!pending.empty()) {
    std::string argument = std::move(pending.back());
    pending.pop_back();
    const std::size_t quote = argument.find('"');
    if (quote == std::string::npos) {
      mended.push_back(std::move(argument));
      continue;
    }
    mended.push_back(argument.substr(0, quote) + "\\");
    std::vector<std::string> rest;
    std::size_t at = quote + 1;
    while ((at = argument.find_first_not_of(" \t", at)) != std::string::npos) {
      const std::size_t end = std::min(argument.find_first_of(" \t", at), argument.size());
      rest.push_back(argument.substr(at, end - at));
      at = end;
    }
    // Pushed in reverse, so the pieces come off the stack in order and before the later arguments;
    // one with another quote is split again.
    pending.insert(pending.end(), rest.rbegin(), rest.rend());
  }
  return mended;
}

// \\?\UNC\server\share becomes \\server\share and \\?\C:\x becomes C:\x; other names under the
// prefix stay whole.
std::string without_long_path_prefix(const std::string& argument) {
  if (argument.starts_with("\\\\?\\UNC\\")) return "\\\\" + argument.substr(8);
  if (argument.size() >= 6 && argument.starts_with("\\\\?\\") && argument[5] == ':') return argument.substr(4);
  return argument;
}

#ifdef _WIN32

std::vector<std::string> utf8_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
  // Mending comes first, since a piece it splits off may carry a prefix of its own.
  arguments = mend_quoted_backslashes(arguments);
  for (std::string& argument : arguments) argument = without_long_path_prefix(argument);
  return arguments;
}

// Wildcards are looked for only after the last slash. Matches are sorted within each name, so the
// order of the names themselves holds, and a pattern without matches stays as typed.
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
