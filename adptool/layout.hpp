// The layout guess as adptool tells it and acts on it.
#pragma once

#include <string>

#include "adp/layout_guess.hpp"
#include "adp_input.hpp"

namespace adptool {

const char* layout_name(adp::Layout layout);

// "mono: read as stereo, it shows a code no encoder writes at 0.01 s", or
// why it is undecided, with the levels' figure.
std::string layout_text(const adp::LayoutGuess& guess);

// The guess from the first stretch of an open file (what the codes tell
// within it; the levels are not read).
adp::LayoutGuess guess_from_start(decoding::AdpInput& file);

}  // namespace adptool
