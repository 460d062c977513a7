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

}  // namespace platform
