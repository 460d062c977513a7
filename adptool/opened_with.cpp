/*
 * Sorts path arguments into files to decode and inputs to encode, or returns nothing when the
 * first argument points to an ordinary command line.
 */
#include "opened_with.hpp"

#include <filesystem>

#include "jobs.hpp"

namespace adptool {

std::optional<OpenedWith> opened_with(const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& commands) {
  if (arguments.empty() || arguments[0].empty() || arguments[0][0] == '-') return std::nullopt;
  if (std::find(commands.begin(), commands.end(), arguments[0]) != commands.end()) return std::nullopt;
  std::error_code error;
  // With the error code, a failed lookup counts as not existing instead of throwing.
  if (!std::filesystem::exists(from_utf8(arguments[0]), error)) return std::nullopt;
  OpenedWith opened;
  for (const std::string& argument : arguments) {
    // A folder named songs.adp still goes to to_encode.
    const bool adp_file =
        lower_extension(from_utf8(argument)) == "adp" && !std::filesystem::is_directory(from_utf8(argument), error);
    (adp_file ? opened.to_decode : opened.to_encode).push_back(argument);
  }
  return opened;
}

}  // namespace adptool
