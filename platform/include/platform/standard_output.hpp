// For the programs whose standard output is their result (adp2wav, adptool):
// when it cannot be written, the run has failed.
#pragma once

namespace platform {

// Flushes standard output. When it could not be written, says so on
// standard error ("<program>: cannot write standard output: <reason>") and
// returns 1; otherwise `status`.
int finish_standard_output(const char* program, int status);

}  // namespace platform
