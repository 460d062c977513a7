#pragma once

namespace platform {

enum class Stream { input, output, error };

// Whether the stream is a terminal (a console on Windows), not a file or
// a pipe.
bool is_terminal(Stream stream);

// Whether a terminal takes the "erase to the end of the line" sequence. A
// Windows console is asked to take such sequences; an old one cannot.
bool erases_to_line_end(Stream stream);

// How many columns the terminal has, or 0 where that is not known.
unsigned terminal_columns(Stream stream);

// Waits for one key press at the console, without echoing it. Returns at
// once when standard input is not a console, so a script never hangs here.
void wait_for_key();

}  // namespace platform
