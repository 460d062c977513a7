#include "update.hpp"

namespace adptool {

namespace {

constexpr std::uint32_t marks = 1000000;  // microseconds in a second

std::uint32_t mark_of(const platform::FileTime& time) {
  return time.nanoseconds % 1000 == 0 ? time.nanoseconds / 1000 : marks;
}

}  // namespace

std::uint32_t settings_mark(const std::string& settings) {
  // FNV-1a, with the version: another adptool may encode otherwise.
  std::uint32_t hash = 2166136261u;
  for (const char c : settings + " " ADPTOOLS_VERSION) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash % marks;
}

std::optional<platform::FileTime> output_time(const platform::FileTime& input, std::uint32_t mark) {
  // The last moment with the mark, before the output is read from its input:
  // an input changed after it is never taken for older than its output.
  const platform::FileTime now = platform::time_now();
  platform::FileTime time{now.seconds, mark * 1000};
  if (time > now) --time.seconds;
  if (time <= input) return std::nullopt;
  return time;
}

bool up_to_date(const platform::FileTime& input, const std::string& output, std::uint32_t mark) {
  const auto made = platform::modified_time(output);
  return made && *made > input && mark_of(*made) == mark;
}

}  // namespace adptool
