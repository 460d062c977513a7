/*
 * Answers what the standard streams are connected to, and handles the console's text encoding and
 * a wait for one key press. Each question has a Windows and a POSIX version. Changes to shared
 * state are undone: the console's code page at exit, the terminal's settings when the wait ends,
 * also when one of four signals ends it.
 */
#include "platform/console.hpp"

#ifdef _WIN32
#include <windows.h>
#include <conio.h>

#include <atomic>
#include <cstdlib>
#else
#include <cerrno>
#include <csignal>
#include <iterator>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

bool is_terminal(Stream stream) {
  const DWORD which = stream == Stream::input    ? STD_INPUT_HANDLE
                      : stream == Stream::output ? STD_OUTPUT_HANDLE
                                                 : STD_ERROR_HANDLE;
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Asking also switches escape sequences on where they are off, and they stay on; false means the
// stream is no console or refuses them.
bool erases_to_line_end(Stream stream) {
  const HANDLE console = GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

unsigned terminal_columns(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE console = GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (!GetConsoleScreenBufferInfo(console, &info)) return 0;
  // Both edges of the window are inclusive: Left 0 and Right 119 make 120 columns.
  return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

namespace {
std::atomic<UINT> code_page_before{0};  // 0: unchanged
}  // namespace

void put_back_console_code_page() {
  // The exchange lets only the first call restore the page, so an explicit call and the one at
  // exit do not clash.
  if (const UINT before = code_page_before.exchange(0); before != 0) SetConsoleOutputCP(before);
}

void write_console_in_utf8() {
  if (!is_terminal(Stream::output) && !is_terminal(Stream::error)) return;
  const UINT before = GetConsoleOutputCP();
  if (before == CP_UTF8 || before == 0 || !SetConsoleOutputCP(CP_UTF8)) return;
  code_page_before = before;
  std::atexit(put_back_console_code_page);
}

bool window_closes_with_the_program() {
  DWORD processes[2];
  // The count returned covers all attached processes even when the array is too small, so two
  // entries suffice to tell one from several; a failure gives 0, which reads as not alone.
  const DWORD attached = GetConsoleProcessList(processes, 2);
  return window_closes_with_the_program(attached, is_terminal(Stream::input), is_terminal(Stream::error));
}

void wait_for_key() {
  DWORD mode = 0;
  // Redirected input (a file, a pipe, NUL) has no console mode.
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
  _getch();
}

#else

namespace {

// Global because a signal handler receives only the signal's number; wait_for_key fills it before
// installing the handler.
termios saved_terminal;
constexpr int restoring_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_actions[sizeof restoring_signals / sizeof restoring_signals[0]];

// A signal that ends the wait puts the terminal back before the process
// dies of it.
void restore_and_reraise(int signal_number) {
  const int saved_errno = errno;  // as the interrupted code left it
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  // Still reached: the signal is blocked while its handler runs, so it stays pending after raise
  // and ends the process once the handler returns.
  errno = saved_errno;
}

}  // namespace

bool is_terminal(Stream stream) {
  const int fd = stream == Stream::input ? STDIN_FILENO : stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
  return ::isatty(fd) != 0;
}

bool erases_to_line_end(Stream) { return true; }

unsigned terminal_columns(Stream stream) {
  winsize size{};
  const int fd = stream == Stream::input ? STDIN_FILENO : stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool window_closes_with_the_program() { return false; }
void write_console_in_utf8() {}
void put_back_console_code_page() {}

void wait_for_key() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;

  struct sigaction action {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  // Installed before the terminal changes, so no moment is left in which one of these signals
  // would leave it without echo.
  for (std::size_t i = 0; i < std::size(restoring_signals); ++i) {
    ::sigaction(restoring_signals[i], &action, &saved_actions[i]);
  }

  termios raw = saved_terminal;
  // Without ICANON a key arrives before Enter is pressed. ISIG is left alone, so Ctrl+C still
  // raises SIGINT and goes through the handler.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    char key;
    // Only an interrupted read is repeated; end of input or another error ends the wait like a
    // key.
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  }

  for (std::size_t i = 0; i < std::size(restoring_signals); ++i) {
    ::sigaction(restoring_signals[i], &saved_actions[i], nullptr);
  }
}

#endif

// A single attached process means the console has no other user, such as a shell, to keep it open.
bool window_closes_with_the_program(unsigned processes_attached, bool input_is_console, bool error_is_console) {
  return processes_attached == 1 && input_is_console && error_is_console;
}

}  // namespace platform
