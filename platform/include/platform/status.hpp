// What a file operation of the platform layer came to: one vocabulary for
// every way reading or writing a file can fail. Each program turns it into
// its own fixed texts, in one place.
#pragma once

#include <string>
#include <system_error>

namespace platform {

struct Status {
  enum class Kind {
    ok,
    cannot_open,         // missing, not allowed, ...
    not_a_regular_file,  // a directory, a FIFO, a device: nothing to read whole
    read_error,
    ended_early,  // the file ended before the bytes asked for
    cannot_create,
    write_error,
  };
  Kind kind = Kind::ok;
  std::error_code error;  // the system's word on it, where it gave one

  bool ok() const { return kind == Kind::ok; }
  // The system's text for the error, or one for what it does not name.
  std::string reason() const;
};

// adptool's words for a failed read of its input and a failed write, one
// text each whatever the subcommand, the system's or library's reason in
// parentheses: "cannot read it (Format not recognised.)".
std::string cannot_read_it(const std::string& reason);
std::string cannot_write(const std::string& shown_output, const std::string& reason);

// Why an output was refused where the system itself would have gone ahead:
// the programs never write a device but the null device, and never write a
// file in place.
enum class OutputRefusal {
  a_device = 1,
  no_new_file_beside_it,
  changed_while_opened,
};
std::error_code make_error_code(OutputRefusal refusal);

#ifdef _WIN32
// The system's error code for a Windows error, where a sharing or lock
// violation (another program holds the file open, which the C runtime and
// the system's text call "Permission denied" and "Access denied") is said
// as such: "in use by another program".
std::error_code windows_error(unsigned long error);
#endif

template <class T>
struct Result {
  Status status;
  T value{};
  bool ok() const { return status.ok(); }
};

}  // namespace platform

template <>
struct std::is_error_code_enum<platform::OutputRefusal> : std::true_type {};
