// The layout guess as adptool tells it and acts on it.
#pragma once

#include "adp/adp.hpp"
#include "adp_input.hpp"

namespace adptool {

// The guess from the first stretch of an open file (what the codes tell
// within it; the levels are not read).
adp::LayoutGuess guess_from_start(decoding::AdpInput& file);

}  // namespace adptool
