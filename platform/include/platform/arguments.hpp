#pragma once

#include <string>
#include <vector>

namespace platform {

// The command-line arguments after the program name, in UTF-8. On Windows
// they come from the wide command line, so that names outside the ANSI code
// page arrive intact.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Input names as a POSIX shell would have expanded them: the Windows shell
// leaves `*.wav` to the program. A name with * or ? in its last part becomes
// the files and folders it matches, in name order; one that matches nothing
// stays as it is (and is then no such file). Elsewhere, the names as given.
std::vector<std::string> expand_wildcards(const std::vector<std::string>& names);

}  // namespace platform
