// For the programs whose standard output is their result (adp2wav, adptool):
// when it cannot be written, the run has failed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Flushes standard output. When it could not be written, says so on
// standard error ("<program>: cannot write standard output: <reason>") and
// returns 1; otherwise `status`.
int finish_standard_output(const char* program, int status);

// Writes bytes to standard output as they are (binary on Windows too);
// false when they could not all be written.
bool write_standard_output(std::span<const std::uint8_t> bytes);

// Flushes standard output; the system's error for the first write to it
// that failed, or 0.
int flush_standard_output();

// Flushes standard output. Where its reader has gone (a pipe into `head`),
// adptool ends as such a program ends: quietly. With `product`, standard output
// held what the run makes (info's lines, an output named "-"), and the
// process ends at once as the closed pipe's signal ends a program (status
// 141 in a shell); otherwise it held only the report beside the files it
// writes, and the run goes on as if nobody had read it.
void notice_a_closed_standard_output(bool product);

// The descriptor that a name for one the shell opened stands for
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), or -1: written
// as it is, so that `>>` appends. On Windows /dev/stdout and /dev/stderr
// only, the names adptool gives its standard streams there too.
int descriptor_named(const std::string& path);

// adptool's end: finish_standard_output, but a closed pipe as above.
int finish_report(const char* program, int status, bool product);

}  // namespace platform
