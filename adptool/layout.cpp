/*
 * Guesses an open file's layout from the codes in its first bytes alone, and throws if they cannot
 * be read.
 */
#include "layout.hpp"

#include <stdexcept>
#include <vector>

#include "adp/adp.hpp"

namespace adptool {

adp::LayoutGuess guess_from_start(decoding::AdpInput& file) {
  adp::LayoutEvidence evidence;
  // A file shorter than the scanned stretch is taken whole.
  const auto size = static_cast<std::size_t>(std::min(file.data_size(), adp::LayoutEvidence::scanned_bytes));
  std::vector<std::uint8_t> start(size);
  const platform::Status read = file.read_start(start);
  if (!read.ok()) throw std::runtime_error("cannot read it: " + read.reason());
  evidence.add_block(start);
  return evidence.guess();
}

}  // namespace adptool
