/*
 * Words a failure for messages: the system's error text wins, and the kind is consulted only when
 * no error code is set.
 */
#include "platform/status.hpp"

namespace platform {

std::string Status::reason() const {
  if (error) return error.message();
  switch (kind) {
    case Kind::not_a_regular_file: return "not a regular file";
    case Kind::ended_early: return "the file ended early";
    default: return "failed";
  }
}

std::string cannot_read_it(const std::string& reason) { return "cannot read it (" + reason + ")"; }

// For example "cannot write out.wav (File too large)".
std::string cannot_write(const std::string& shown_output, const std::string& reason) {
  return "cannot write " + shown_output + " (" + reason + ")";
}

}  // namespace platform
