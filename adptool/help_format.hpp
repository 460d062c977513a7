// The help as CLI11 lays it out, with every line fitted to 80 columns: an
// option's description too long for its column goes on over further lines
// in that column, and any other long line over further lines with its own
// indentation.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace adptool {

std::string fit_to_columns(const std::string& text, std::size_t width, std::size_t description_column);

class FittedHelp : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    return fit_to_columns(CLI::Formatter::make_help(app, name, mode), 80, get_column_width());
  }
};

}  // namespace adptool
