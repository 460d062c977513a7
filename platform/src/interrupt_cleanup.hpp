// Temporary files that must not outlive an interrupted process.
//
// When Ctrl-C, SIGQUIT (Ctrl-\), SIGTERM or SIGHUP (on Windows Ctrl-C,
// Ctrl-Break or closing the console) ends the process, every file still
// listed here is removed first, and the process then ends as the signal
// would have ended it.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Lists `path` for removal; returns its ticket, or -1 when the list is full
// or the path too long (the file is then only removed by its owner).
int remove_if_interrupted(const std::string& path);

// Lists `path` and creates it with `create` (a descriptor, or -1 with errno
// set) while the interrupt side is held back, so that an interrupt never
// comes between the creation and the listing: one that arrives meanwhile on
// another thread waits until `create` has returned, and then removes the
// file. A failed creation is taken off the list. `ticket` gets the ticket.
int create_listed(const std::string& path, const std::function<int()>& create, int& ticket);

// Takes a path off the list again.
void forget_interrupted(int ticket);

}  // namespace platform
