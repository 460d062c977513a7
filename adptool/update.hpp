// What an output was made from, kept in its own time of last change, so
// that --update can skip what is already made. An output adptool writes is
// given the last moment before its input was read whose microseconds are a
// mark of the settings it was made with and of adptool's version. It is up
// to date when it is newer than its input and carries the mark of this
// run's settings. An input changed within a second before the run gives
// its output no mark (no such moment lies after it). A file copied in by hand, or made any other way,
// carries no such mark (but by a chance of one in a million) and is made
// again; so is every output on a file system that keeps no microseconds
// (FAT).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/input_file.hpp"

namespace adptool {

// The mark of a subcommand's settings, written as text ("encode default
// gain 0 channel 0 mono").
std::uint32_t settings_mark(const std::string& settings);

// The time an output made now from an input last changed at `input` gets;
// none where no marked moment lies between the two.
std::optional<platform::FileTime> output_time(const platform::FileTime& input, std::uint32_t mark);

// Whether `output` is newer than an input last changed at `input`, and
// carries `mark`.
bool up_to_date(const platform::FileTime& input, const std::string& output, std::uint32_t mark);

}  // namespace adptool
