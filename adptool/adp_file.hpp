// Opening an ADP file, for the subcommands that take one apart a piece at a
// time.
#pragma once

#include <string>

#include "adp_input.hpp"

namespace adptool {

// Opens `file`; throws std::runtime_error with what went wrong, as the
// per-file line says it ("cannot read it: ..."), and where it is another
// format's file, `advice` after it.
void open_adp_file(const std::string& path, decoding::AdpInput& file, const char* advice = nullptr);

// Reads the data block a piece at a time into `each`, or throws as above.
void read_adp_pieces(decoding::AdpInput& file, unsigned threads, const decoding::AdpInput::Piece& each);

}  // namespace adptool
