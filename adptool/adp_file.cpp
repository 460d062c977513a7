#include "adp_file.hpp"

#include <stdexcept>

#include "adp/format.hpp"
#include "platform/input_file.hpp"

namespace adptool {

std::vector<std::uint8_t> read_adp_file(const std::string& path) {
  platform::InputFile file;
  platform::Status status = file.open(path);
  platform::Result<std::uint64_t> length;
  if (status.ok()) {
    length = file.length();
    status = length.status;
  }
  if (!status.ok()) throw std::runtime_error("cannot read it: " + status.reason());
  if (length.value < adp::header_size) throw std::runtime_error("is shorter than the 16-byte ADP header");
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(length.value);
  } catch (const std::exception&) {
    throw std::runtime_error("not enough memory for it");
  }
  if (status = file.read_exact(0, bytes.data(), bytes.size()); !status.ok()) {
    throw std::runtime_error("cannot read it: " + status.reason());
  }
  return bytes;
}

}  // namespace adptool
