/*
 * Runs a program as a child process with chosen input, limits and surroundings, and collects its
 * output, errors and way of ending; it also provides temporary directories and whole-file reading
 * and writing. Each platform has its own run_program. On Windows two threads drain the pipes while
 * the caller's thread watches the process, the deadline and the interrupt; elsewhere one poll loop
 * does all of this. In both, the parent must close its copies of the child's pipe ends after the
 * start, or the end of the output would never be seen.
 */
#include "run_program.hpp"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <mutex>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide.hpp"

#else
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {
// Going through char8_t makes the path read the bytes as UTF-8; a plain string would be taken in
// the platform's narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path utf8_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

#ifdef _WIN32

bool can_limit_resources() { return false; }
bool can_change_user() { return false; }
bool can_make_sparse_files() { return false; }

namespace {

// Windows writes "\r\n" to a pipe in text mode; tests compare against "\n".
std::string without_carriage_returns(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a carriage return directly before a newline goes; a lone one, as a program uses to
    // rewrite its line, stays.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  }
  return plain;
}

using platform::widen;

// One argument as the C runtime splits a command line: quoted, with
// backslashes doubled before a quote.
std::wstring quoted(const std::wstring& argument) {
  std::wstring result = L"\"";
  // Backslashes are held back until the next character shows whether they must be doubled: one
  // backslash before a quote becomes three, one before a letter stays one.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  // The closing quote follows, so trailing backslashes are doubled too; otherwise the last one
  // would escape it and the next argument would run into this one.
  result.append(2 * backslashes, L'\\');
  return result + L"\"";
}

// Reads the pipe until its writers are gone, or until `stop`: never blocked
// in a read, so that a program Wine lost (its process never seen to end,
// its pipe never closed) cannot hold the test for ever.
void drain(HANDLE pipe, std::string& sink, std::mutex& lock, const std::atomic<bool>& stop) {
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return;  // no writer left
    if (available == 0) {
      // The flag is looked at only when the pipe is empty, so what the program wrote before it was
      // stopped is still collected.
      if (stop) return;
      Sleep(1);
      continue;
    }
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) return;
    // The waiting thread searches the same string for the interrupt's text while this one appends
    // to it.
    const std::lock_guard<std::mutex> hold(lock);
    sink.append(buffer, got);
  }
}

RunResult run_once(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options);

}  // namespace

// With the second try a call can take twice the timeout. A run that wrote anything before its
// timeout is returned as it is.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
  RunResult result = run_once(program, arguments, options);
  // Under a heavy load Wine now and then loses a program as it starts: it
  // never runs, says nothing and never ends. Such a run is made once more.
  if (result.timed_out && result.raw_output.empty() && result.errors.empty()) {
    result = run_once(program, arguments, options);
  }
  return result;
}

namespace {

RunResult run_once(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options) {
  // An option that cannot be honoured throws, so that a test cannot pass without the condition it
  // asked for.
  if (options.file_size_limit || options.address_space_limit || options.descriptor_limit || options.process_limit ||
      options.umask || options.user_and_group || options.output != RunOptions::Output::read_pipe ||
      options.error_on_terminal) {
    throw std::logic_error("resource limits are not available here");
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write, in_read, in_write = nullptr;
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  // Only the child's own ends may be inherited. If it also held the write end of its input, it
  // would never see that input end.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  if (options.input == RunOptions::Input::dev_null) {
    in_read =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  } else {
    CreatePipe(&in_read, &in_write, &inherit, 0);
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  }
  std::wstring command = quoted(widen(program));
  for (const std::string& argument : arguments) command += L" " + quoted(widen(argument));
  // Typed arguments replace the list and are passed on unquoted, so that the program's own
  // splitting of the command line is put to the test.
  if (options.typed_arguments) command = quoted(widen(program)) + L" " + widen(*options.typed_arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const std::wstring directory = options.directory.wstring();
  // Started suspended, so that a processor limit holds from its first thread.
  // An interrupt is Ctrl-Break, sent to the program's own process group on
  // the console it shares with this process.
  if (options.interrupt) AttachConsole(ATTACH_PARENT_PROCESS) || AllocConsole();
  const DWORD flags = CREATE_SUSPENDED | (options.interrupt ? CREATE_NEW_PROCESS_GROUP : 0);
  // Under Wine a start now and then fails when many tests start programs
  // at once (its server is busy); a few tries more, then the error.
  bool started = false;
  DWORD error = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    // The waits grow: 200, 400, 600 and 800 ms, two seconds in all before giving up.
    if (attempt > 0) Sleep(200 * attempt);
    // CreateProcessW may write to the command line it is given, hence the mutable buffer.
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                             directory.empty() ? nullptr : directory.c_str(), &startup, &process) != 0;
    if (!started) error = GetLastError();
  }
  if (!started) throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) + ")");
  if (options.one_processor) SetProcessAffinityMask(process.hProcess, 1);
  ResumeThread(process.hThread);
  // While this process holds a write end, the pipe counts as having a writer and the drain threads
  // would not finish.
  CloseHandle(out_write);
  CloseHandle(err_write);
  CloseHandle(in_read);
  RunResult result;
  std::thread feeder;
  if (options.input == RunOptions::Input::bytes) {
    // Input is written on its own thread, since a program may fill its output pipe before it has
    // read all its input. The handle is copied into the lambda because in_write is cleared below.
    feeder = std::thread([&, pipe = in_write] {
      DWORD wrote = 0;
      for (std::size_t at = 0; at < options.input_bytes.size(); at += wrote) {
        // 150000 bytes go in pieces of at most 65536, 65536 and 18928; a shorter write just moves
        // the next start.
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(options.input_bytes.size() - at, 1 << 16));
        if (!WriteFile(pipe, options.input_bytes.data() + at, piece, &wrote, nullptr) || wrote == 0) break;
      }
      CloseHandle(pipe);
    });
    // The feeder now owns the handle and closes it; null keeps the end of this function from
    // closing it again.
    in_write = nullptr;
  }
  std::mutex output_lock;
  std::atomic<bool> stop_reading{false};
  std::thread out_reader(drain, out_read, std::ref(result.raw_output), std::ref(output_lock), std::cref(stop_reading));
  std::thread err_reader(drain, err_read, std::ref(result.errors), std::ref(output_lock), std::cref(stop_reading));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  std::optional<std::chrono::steady_clock::time_point> interrupt_at;
  bool ended = false;
  bool& sent = result.interrupt_sent;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    // With an interrupt to send, the wait is 1 ms, so that the text and the delay are noticed
    // promptly.
    ended = WaitForSingleObject(process.hProcess, options.interrupt ? 1 : 1000) == WAIT_OBJECT_0;
    if (ended || !options.interrupt || sent) continue;
    if (!interrupt_at) {
      const std::lock_guard<std::mutex> hold(output_lock);
      if (result.raw_output.find(options.interrupt->after_output) != std::string::npos) {
        interrupt_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.interrupt->delay_ms);
      }
    }
    if (interrupt_at && std::chrono::steady_clock::now() >= *interrupt_at) {
      // If the event could not be sent, the flag stays false and the next turn tries again.
      sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId) != 0;
    }
  }
  if (!ended) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 255);
    WaitForSingleObject(process.hProcess, 10000);  // a lost one is never seen to end
    stop_reading = true;
  }
  // Both readers must have ended before the strings are used below without the lock.
  out_reader.join();
  err_reader.join();
  if (feeder.joinable()) feeder.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.status = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(out_read);
  CloseHandle(err_read);
  // For silent input the write end is kept open until here, so the program waits for input rather
  // than seeing its end.
  if (in_write) CloseHandle(in_write);
  result.output = without_carriage_returns(result.raw_output);
  result.errors = without_carriage_returns(result.errors);
  return result;
}

}  // namespace

TempDir::TempDir() {
  static unsigned counter = 0;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() /
            ("adptools-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    // create_directory returns false for a name that already exists, such as one left by an
    // earlier process with the same number; the next count is then tried.
    if (std::filesystem::create_directory(path_)) break;
  }
}

#else

bool can_limit_resources() { return true; }
bool can_change_user() { return geteuid() == 0; }
bool can_make_sparse_files() { return true; }

namespace {

void set_limit(int resource, std::uint64_t value) {
  // The hard limit is lowered with the soft one, so an unprivileged program cannot raise it again.
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  setrlimit(resource, &limit);
}

// What a user's shell gives a program: no signal ignored, none blocked.
void default_signals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    // Ignored signals and the blocked mask survive exec, and this process may itself ignore
    // SIGPIPE after feeding a program. SIGKILL and SIGSTOP cannot be changed.
    if (signal_number != SIGKILL && signal_number != SIGSTOP) signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) throw std::runtime_error("pipe");
  std::string terminal_name;
  if (options.error_on_terminal) {
    // The terminal's master side takes the place of the error pipe's reader.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("pty");
    terminal_name = ptsname(master);
    winsize size{};
    size.ws_row = 24;
    // The width must be set before the program starts, as it may ask the terminal for it at once.
    size.ws_col = static_cast<unsigned short>(options.terminal_columns);
    ioctl(master, TIOCSWINSZ, &size);
    close(err_pipe[0]);
    err_pipe[0] = master;
  }
  std::vector<std::string> argv_storage{program};
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into argv_storage, which must not change from here until execv.
  for (auto& argument : argv_storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    if (options.input == RunOptions::Input::dev_null) {
      const int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, STDIN_FILENO);
    } else {
      dup2(in_pipe[0], STDIN_FILENO);
    }
    if (options.output == RunOptions::Output::closed_pipe) {
      // A pipe whose reader has gone: writes fail with EPIPE, or SIGPIPE.
      int closed[2];
      if (pipe(closed) != 0) _exit(126);
      close(closed[0]);
      dup2(closed[1], STDOUT_FILENO);
      close(closed[1]);
    } else {
      dup2(out_pipe[1], STDOUT_FILENO);
    }
    if (options.error_on_terminal) {
      // A new session has no controlling terminal, which is what lets the open below acquire one.
      setsid();
      const int terminal = open(terminal_name.c_str(), O_RDWR);  // becomes the controlling terminal
      dup2(terminal, STDERR_FILENO);
      close(terminal);
    } else {
      dup2(err_pipe[1], STDERR_FILENO);
    }
    // The copies on descriptors 0 to 2 remain. A child that kept its input's write end would wait
    // for ever for that input to end.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]}) close(fd);
    // Failed preparation leaves by _exit, which skips the exit handlers and buffered output copied
    // from the parent. The statuses tell the stages apart: 126 for pipe or directory, 125 for the
    // user, 127 for exec.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    default_signals();
    // A program ended by SIGQUIT would leave a core file among the test's.
    set_limit(RLIMIT_CORE, 0);
    if (options.file_size_limit) set_limit(RLIMIT_FSIZE, *options.file_size_limit);
    if (options.address_space_limit) set_limit(RLIMIT_AS, *options.address_space_limit);
    if (options.descriptor_limit) set_limit(RLIMIT_NOFILE, *options.descriptor_limit);
    if (options.process_limit) set_limit(RLIMIT_NPROC, *options.process_limit);
    if (options.umask) umask(*options.umask);
    if (options.one_processor) {
      cpu_set_t allowed;
      // The first processor this process may use is taken, not simply number 0, which may be
      // outside its set: from {2, 3} it is 2.
      if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
          if (!CPU_ISSET(cpu, &allowed)) continue;
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(cpu, &one);
          sched_setaffinity(0, sizeof one, &one);
          break;
        }
      }
    }
    if (options.user_and_group) {
      const gid_t group = options.user_and_group->second;
      // The user is changed last, since without root's rights the groups could no longer be set.
      if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(options.user_and_group->first) != 0) _exit(125);
    }
    // These are added to the inherited environment and replace variables of the same name.
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The loop below ends when reads report the end of both streams, which cannot happen while this
  // process holds their write ends.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);  // the write end stays open and silent until the end, or carries the bytes
  std::thread feeder;
  if (options.input == RunOptions::Input::bytes) {
    signal(SIGPIPE, SIG_IGN);  // in this process: a program that stops reading ends the feeding
    feeder = std::thread([&, fd = in_pipe[1]] {
      for (std::size_t at = 0; at < options.input_bytes.size();) {
        const ssize_t wrote = write(fd, options.input_bytes.data() + at, options.input_bytes.size() - at);
        if (wrote <= 0) break;
        at += static_cast<std::size_t>(wrote);
      }
      close(fd);
    });
    // The feeder closes the descriptor itself; -1 keeps it from being closed twice.
    in_pipe[1] = -1;
  }

  RunResult result;
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(options.timeout_seconds);
  // When the interrupt's text has appeared: the delay runs from then.
  std::optional<std::chrono::steady_clock::time_point> interrupt_armed;
  bool interrupted = false;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.raw_output, &result.errors};
  int open_streams = 2;
  // The loop runs until both streams have closed, not until the program exits, so output still in
  // the pipes is not lost.
  while (open_streams > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      // The kill makes sure that wait4 below returns; what was read so far stays in the result.
      kill(child, SIGKILL);
      break;
    }
    if (options.interrupt && !interrupted) {
      if (!interrupt_armed && result.raw_output.find(options.interrupt->after_output) != std::string::npos) {
        interrupt_armed = std::chrono::steady_clock::now();
      }
      if (interrupt_armed && std::chrono::steady_clock::now() >=
                                 *interrupt_armed + std::chrono::milliseconds(options.interrupt->delay_ms)) {
        kill(child, options.interrupt->signal);
        interrupted = true;
        result.interrupt_sent = true;
      }
    }
    const int wait_ms = options.interrupt && !interrupted ? 1 : 1000;
    // The sleep never passes the deadline: with 300 ms left it is at most 300. A poll cut short by
    // a signal starts the turn again, deadline check included.
    if (poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), wait_ms))) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Hang-up and error count as readable too, since only a read fetches the remaining bytes and
      // then shows the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        // A failed read is an end like any other: on Linux a terminal's master reports an error,
        // not zero bytes, once the other side is closed. poll skips the entry from then on because
        // its descriptor is negative.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child alone, where getrusage would mix in all earlier
  // children.
  wait4(child, &status, 0, &usage);
  result.peak_kilobytes = usage.ru_maxrss;
  // With the program gone, a feeder still writing gets an error instead of blocking, so the join
  // comes after the wait.
  if (feeder.joinable()) feeder.join();
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  // Only one of status and signal is set; the other keeps its initial value. A program killed at
  // the deadline shows up under signal.
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.output = result.raw_output;
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "adptools-XXXXXX").string();
  // mkdtemp fills in the X's in place, so the path is taken from the string afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

#endif

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code is used because a destructor must not throw; what cannot be
  // removed is left behind.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(utf8_name(entry.path().filename()));
  }
  // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check comes after it in order to catch a write that fails
  // only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_sparse_file(const std::filesystem::path& path, std::uint64_t size, const std::vector<std::uint8_t>& prefix) {
  write_file(path, prefix);
  // Growing the file adds zeros after the prefix, without taking up disk space where the file
  // system supports holes. A size below the prefix's would cut it off.
  std::filesystem::resize_file(path, size);
}

}  // namespace testing_support
