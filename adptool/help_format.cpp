#include "help_format.hpp"

#include <sstream>

namespace adptool {

namespace {

// `words` broken at spaces into lines of at most `room` characters (a word
// longer than that is a line of its own), each after `indent`.
std::string wrapped(const std::string& words, std::size_t room, const std::string& indent) {
  std::string out, line;
  std::istringstream stream(words);
  for (std::string word; stream >> word;) {
    if (!line.empty() && line.size() + 1 + word.size() > room) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

}  // namespace

std::string fit_to_columns(const std::string& text, std::size_t width, std::size_t description_column) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() <= width) {
      out += line + "\n";
      continue;
    }
    // An option's line: its name, spaces to the column, the description.
    const std::size_t column = description_column;
    const bool two_columns =
        column + 10 < width && line.size() > column && line[column] != ' ' && line.compare(column - 2, 2, "  ") == 0;
    if (two_columns) {
      const std::string indent(column, ' ');
      const std::string rest = wrapped(line.substr(column), width - column, indent);
      out += line.substr(0, column) + rest.substr(column);
      continue;
    }
    const std::size_t indentation = line.find_first_not_of(' ');
    out += wrapped(line, width - indentation, std::string(indentation, ' '));
  }
  return out;
}

}  // namespace adptool
