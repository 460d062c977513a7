/*
 * Turns the problems an AdpInput reports into exceptions, so that a subcommand can open a file and
 * go through its pieces without checking results itself. The messages begin in mid-sentence
 * because they follow the file's name.
 */
#include "adp_file.hpp"

#include <stdexcept>

#include "platform/status.hpp"

namespace adptool {

void open_adp_file(const std::string& path, decoding::AdpInput& file, const char* advice) {
  switch (file.open(path)) {
    case decoding::AdpInput::Problem::none: break;
    case decoding::AdpInput::Problem::cannot_read:
      throw std::runtime_error(platform::cannot_read_it(file.status().reason()));
    case decoding::AdpInput::Problem::too_short: throw std::runtime_error("is shorter than the 16-byte ADP header");
  }
  // Asked only after a successful open; null means that no other format was recognised.
  if (file.other_format() != nullptr) {
    throw std::runtime_error(std::string("is ") + file.other_format() + " file, not ADP" +
                             (advice != nullptr ? std::string(": ") + advice : std::string()));
  }
}

void read_adp_pieces(decoding::AdpInput& file, unsigned threads, const decoding::AdpInput::Piece& each) {
  if (!file.for_each_piece(threads, each)) throw std::runtime_error(platform::cannot_read_it(file.status().reason()));
}

}  // namespace adptool
