#include "layout.hpp"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "adp/format.hpp"

namespace adptool {

const char* layout_name(adp::Layout layout) {
  switch (layout) {
    case adp::Layout::mono: return "mono";
    case adp::Layout::stereo: return "stereo";
    case adp::Layout::undecided: return "undecided";
  }
  return "";
}

std::string layout_text(const adp::LayoutGuess& guess) {
  char text[200];
  if (guess.layout == adp::Layout::undecided) {
    std::snprintf(text, sizeof text,
                  "layout undecided: neither reading, or both, shows a code no encoder writes (read as stereo it is "
                  "%.1fx as loud)",
                  guess.other_louder_by);
  } else {
    const bool mono = guess.layout == adp::Layout::mono;
    std::snprintf(text, sizeof text, "%s: read as %s, it shows a code no encoder writes at %.3f s",
                  mono ? "mono" : "stereo", mono ? "stereo" : "mono",
                  static_cast<double>(guess.other_reading_fails_at) / adp::sample_rate);
  }
  return text;
}

adp::LayoutGuess guess_from_start(decoding::AdpInput& file) {
  adp::LayoutEvidence evidence;
  const auto size = static_cast<std::size_t>(std::min(file.data_size(), adp::LayoutEvidence::scanned_bytes));
  std::vector<std::uint8_t> start(size);
  const platform::Status read = file.read_start(start);
  if (!read.ok()) throw std::runtime_error("cannot read it: " + read.reason());
  evidence.add_block(start);
  return evidence.guess();
}

}  // namespace adptool
