// Temporary files that must not outlive an interrupted process.
//
// When Ctrl-C, SIGTERM or SIGHUP (on Windows Ctrl-C, Ctrl-Break or closing
// the console) ends the process, every file still listed here is removed
// first, and the process then ends as the signal would have ended it.
#pragma once

#include <string>

namespace platform {

// Lists `path` for removal; returns its ticket, or -1 when the list is full
// or the path too long (the file is then only removed by its owner).
int remove_if_interrupted(const std::string& path);

// Takes a path off the list again.
void forget_interrupted(int ticket);

}  // namespace platform
