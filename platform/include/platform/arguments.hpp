#pragma once

#include <string>
#include <vector>

namespace platform {

// The command-line arguments after the program name, in UTF-8. On Windows
// they come from the wide command line, so that names outside the ANSI code
// page arrive intact.
// On Windows, a typed `"C:\My Sounds\"` is mended as well, and a path
// typed in its long form loses its prefix (see below).
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The arguments as the user meant them where a quoted folder ended in a
// backslash: Windows' rules take `\"` for a quote within the name, so that
// `"C:\My Sounds\" -o out` arrives as the one argument `C:\My Sounds" -o
// out`. No Windows name holds a quote: each one is taken for the backslash
// and closing quote typed, and what follows it for further arguments.
std::vector<std::string> mend_quoted_backslashes(const std::vector<std::string>& arguments);

// A path in the long form `\\?\C:\x` or `\\?\UNC\server\share\x` as its
// usual `C:\x` or `\\server\share\x`: the long form takes no `/` and no
// `..`, and the programs make each path long where it needs to be
// themselves. Anything else as it is.
std::string without_long_path_prefix(const std::string& argument);

// Input names as a POSIX shell would have expanded them: the Windows shell
// leaves `*.wav` to the program. A name with * or ? in its last part becomes
// the files and folders it matches, in name order; one that matches nothing
// stays as it is (and is then no such file). Elsewhere, the names as given.
std::vector<std::string> expand_wildcards(const std::vector<std::string>& names);

}  // namespace platform
