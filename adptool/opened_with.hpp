// What a double-click, a drop on the program or Windows' "Send to" gives it:
// paths and no command. Each sound file, and each folder of them, is
// encoded and each ADP file decoded, beside itself, at the default
// settings; nothing that exists is replaced.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace adptool {

struct OpenedWith {
  std::vector<std::string> to_encode;  // sound files and folders
  std::vector<std::string> to_decode;  // .adp files
};

// The inputs, where the arguments are such paths: the first is neither one
// of the `commands` nor an option, and names a file or folder that exists.
// Empty otherwise: the arguments are a command line.
std::optional<OpenedWith> opened_with(const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& commands);

}  // namespace adptool
