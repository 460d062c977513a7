// Reading a whole ADP file, for the subcommands that take one apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace adptool {

// The whole file, header included; throws std::runtime_error with what went
// wrong, as the per-file line says it ("cannot read it: ...").
std::vector<std::uint8_t> read_adp_file(const std::string& path);

}  // namespace adptool
