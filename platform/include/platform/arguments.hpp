#pragma once

#include <string>
#include <vector>

namespace platform {

// The command-line arguments after the program name, in UTF-8. On Windows
// they come from the wide command line, so that names outside the ANSI code
// page arrive intact.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace platform
