// Reading a whole ADP file, for the subcommands that take one apart.
#pragma once

#include <string>

#include "whole_file.hpp"

namespace adptool {

// The whole file, header included; throws std::runtime_error with what went
// wrong, as the per-file line says it ("cannot read it: ...").
decoding::WholeFile read_adp_file(const std::string& path);

}  // namespace adptool
