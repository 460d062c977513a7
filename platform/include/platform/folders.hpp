// Folders as a batch walks them: what a name is, and what a folder holds,
// for paths of any length (on Windows past 260 characters too, where the C
// runtime's functions fail).
#pragma once

#include <string>
#include <vector>

#include "platform/status.hpp"

namespace platform {

// What a name is, links followed but told apart. dangling_link also stands
// for a name that does not exist.
enum class FileKind { regular, folder, link_to_folder, dangling_link, link_loop, other };
FileKind file_kind(const std::string& path);

#ifdef _WIN32
// The device a name stands for on Windows (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9), whatever folder or extension goes with it, as Windows reads
// such a name; empty for any other name.
std::string windows_device_name(const std::string& path);
#endif

// The names in a folder, without "." and "..", in no order.
Result<std::vector<std::string>> folder_names(const std::string& folder);

// Makes the folder and every folder on the way that is missing.
Status make_folders(const std::string& folder);

}  // namespace platform
