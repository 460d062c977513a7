/*
 * Turns a name of arbitrary bytes into text fit for a terminal or a JSON object. Both public
 * functions walk the name with utf8_length, where 0 means one bad byte, to be handled alone before
 * the walk goes on. shown_name returns valid UTF-8 without control bytes unchanged and quotes
 * other names in shell style; json_name_fields escapes instead.
 */
#include "platform/shown_names.hpp"

#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not one (an
// overlong form, a surrogate, past U+10FFFF or cut short).
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  // 0xC0 and 0xC1 could start only overlong forms, and 0xF5 upward would pass U+10FFFF, so they
  // are refused as leads.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length, the smallest code that needs that many bytes: E0 80 80 decodes to 0, below
  // 0x800, so it is overlong.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

std::string shown_name(std::string_view name) {
  bool plain = true;
  for (std::size_t at = 0; at < name.size() && plain;) {
    const std::size_t length = utf8_length(name, at);
    plain = length > 0 && !(length == 1 && is_control(static_cast<unsigned char>(name[at])));
    at += length;
  }
  if (plain) return std::string(name);
  // Quoted stretches for what prints, $'\ooo' for each byte that does not.
  std::string shown;
  bool quoted = false;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = utf8_length(name, at);
    const auto byte = static_cast<unsigned char>(name[at]);
    if (length == 0 || (length == 1 && is_control(byte))) {
      if (quoted) shown += '\'';
      quoted = false;
      // The escape is seven characters, so with its terminating null it fills the buffer exactly.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "$'\\%03o'", byte);
      shown += escaped;
      ++at;
      continue;
    }
    if (!quoted) shown += '\'';
    quoted = true;
    if (name[at] == '\'') {
      // Single quotes allow no escape inside, so this closes the stretch, adds \' and opens a new
      // one; quoted stays true.
      shown += "'\\''";
    } else {
      shown.append(name, at, length);
    }
    at += length;
  }
  if (quoted) shown += '\'';
  return shown;
}

// Gives members without enclosing braces. The key is copied unescaped, so it must hold nothing
// that JSON would escape.
std::string json_name_fields(std::string_view name, std::string_view key) {
  std::string text = "\"";
  text.append(key).append("\":\"");
  bool replaced = false;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = utf8_length(name, at);
    const auto byte = static_cast<unsigned char>(name[at]);
    if (length == 0) {
      text += "\\ufffd";
      replaced = true;
      ++at;
    } else if (name[at] == '"' || name[at] == '\\') {
      text += '\\';
      text += name[at++];
    } else if (length == 1 && is_control(byte)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      text += escaped;
      ++at;
    } else {
      text.append(name, at, length);
      at += length;
    }
  }
  text += '"';
  // U+FFFD hides which byte stood there, so a second field gives the whole name in hex: 'a' then
  // 0xFF becomes 61ff.
  if (replaced) {
    text += ",\"" + std::string(key) + "_bytes\":\"";
    for (const char c : name) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
      text += hex;
    }
    text += '"';
  }
  return text;
}

}  // namespace platform
