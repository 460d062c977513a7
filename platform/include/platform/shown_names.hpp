// File names as the programs print them. A name may hold any bytes but '/' and
// NUL: one with control characters (a newline, an escape sequence that
// would act on the terminal) or bytes that are not UTF-8 is quoted as the
// shell and coreutils quote it, 'a'$'\n''b', so that it can neither split a
// line nor reach the terminal as a command; any other name is printed as it
// is.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string shown_name(std::string_view name);

// A text field of a JSON object, valid UTF-8 whatever the text holds:
// "key":"..." escaped, and where the text is not UTF-8, its bytes replaced
// by U+FFFD and given as they are, in hexadecimal, in "key_bytes":"...".
std::string json_name_fields(std::string_view name, std::string_view key);

}  // namespace platform
