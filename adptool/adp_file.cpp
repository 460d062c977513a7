#include "adp_file.hpp"

#include <stdexcept>

#include "adp/format.hpp"

namespace adptool {

decoding::WholeFile read_adp_file(const std::string& path) {
  decoding::WholeFile file = decoding::read_whole_file(path, adp::header_size, 1);
  switch (file.problem) {
    case decoding::WholeFile::Problem::none: break;
    case decoding::WholeFile::Problem::cannot_read: throw std::runtime_error("cannot read it: " + file.status.reason());
    case decoding::WholeFile::Problem::too_short: throw std::runtime_error("is shorter than the 16-byte ADP header");
    case decoding::WholeFile::Problem::no_memory: throw std::runtime_error("not enough memory for it");
  }
  return file;
}

}  // namespace adptool
