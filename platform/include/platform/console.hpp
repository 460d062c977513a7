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

// Has a console that shows standard output or error take the UTF-8 the
// programs write (names in any script, which the console's own code page
// would show as other characters), until the program ends; files and pipes
// get the same bytes as ever. Its code page is put back at the end, on
// Ctrl-C and the like too (put_back_console_code_page). Nothing on POSIX.
void write_console_in_utf8();
void put_back_console_code_page();  // safe from the console's handler thread

// Waits for one key press at the console, without echoing it. Returns at
// once when standard input is not a console, so a script never hangs here.
void wait_for_key();

// Whether the console window was made for this program alone and closes
// with it (Windows starts a console program so when it is double-clicked,
// or a file is dropped on it), so that what it printed would vanish unread:
// the program is the only process attached, and its input and error streams
// are that console (not a file or pipe a caller reads). Never on POSIX,
// where a terminal outlives what runs in it.
bool window_closes_with_the_program();
// The rule, from what the system says.
bool window_closes_with_the_program(unsigned processes_attached, bool input_is_console, bool error_is_console);

}  // namespace platform
