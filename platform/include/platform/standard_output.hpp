// For the programs whose standard output is their result (adp2wav, adptool):
// when it cannot be written, the run has failed.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Flushes standard output. When it could not be written, says so on
// standard error ("<program>: cannot write standard output: <reason>") and
// returns 1; otherwise `status`.
int finish_standard_output(const char* program, int status);

// Writes bytes to standard output as they are (binary on Windows too);
// false when they could not all be written.
bool write_standard_output(std::span<const std::uint8_t> bytes);

}  // namespace platform
