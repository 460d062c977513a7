// adptool info: what an ADP file holds.
#pragma once

#include <string>

namespace adptool {

struct InfoLine {
  bool ok = false;
  std::string text;  // the line, or why there is none
};

// The length field and the bytes present, the durations as mono and as
// stereo, and the level of the mono decoding; as text or as one JSON object.
InfoLine info_line(const std::string& path, bool json);

}  // namespace adptool
