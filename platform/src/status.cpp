/*
 * Words the reasons for failed file operations. Refused outputs and, on Windows, files in use get
 * error categories of their own, so their text travels inside a std::error_code and Status::reason
 * can return it like a system message. The last two functions put such a reason into a sentence.
 */
#include "platform/status.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

// A set error code wins over kind, which is consulted only when error holds zero.
std::string Status::reason() const {
  if (error) return error.message();
  switch (kind) {
    case Kind::not_a_regular_file: return "not a regular file";
    case Kind::ended_early: return "the file ended early";
    default: return "failed";
  }
}

namespace {

class OutputRefusalCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "output refusal"; }
  std::string message(int value) const override {
    switch (static_cast<OutputRefusal>(value)) {
      case OutputRefusal::a_device: return "it is a device: only the null device and standard output are written";
      case OutputRefusal::no_new_file_beside_it:
        return "no new file can be made in its folder, and a file is only ever replaced whole";
      case OutputRefusal::changed_while_opened: return "it changed while it was being opened";
    }
    return "refused";
  }
};

}  // namespace

std::error_code make_error_code(OutputRefusal refusal) {
  // Error categories compare by address, so the codes must share one object that outlives them.
  static const OutputRefusalCategory category;
  return {static_cast<int>(refusal), category};
}

#ifdef _WIN32
namespace {
class InUseCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "in use"; }
  std::string message(int) const override { return "in use by another program"; }
};
}  // namespace

std::error_code windows_error(unsigned long error) {
  static const InUseCategory in_use;
  // The Windows number is kept, but under in_use it no longer equals the same number in
  // system_category.
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return {static_cast<int>(error), in_use};
  return {static_cast<int>(error), std::system_category()};
}
#endif

std::string cannot_read_it(const std::string& reason) { return "cannot read it (" + reason + ")"; }

std::string cannot_write(const std::string& shown_output, const std::string& reason) {
  return "cannot write " + shown_output + " (" + reason + ")";
}

}  // namespace platform
