// chanmerge's wait for a key after an error, on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "run_program.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Owns both ends of a pseudo-terminal. The program runs on the slave end; the test types and reads
// the screen through the master end.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("pty");
    name_ = ptsname(master_);
    // Held open here to read the settings while and after the program runs.
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) throw std::runtime_error("pty slave");
    // Without this, drain would block as soon as the program had nothing more to show.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Terminal() {
    close(slave_);
    close(master_);
  }

  pid_t start(const char* program, const std::string& directory) {
    const pid_t child = fork();
    if (child == 0) {
      // A new session has no controlling terminal, so the open below, without O_NOCTTY, makes this
      // one controlling. The interrupt key needs that to reach the program as SIGINT.
      setsid();
      const int tty = open(name_.c_str(), O_RDWR);  // becomes the controlling terminal
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(tty, 2);
      // _exit leaves the forked child without flushing buffers or running exit handlers copied
      // from the test process.
      if (chdir(directory.c_str()) != 0) _exit(126);
      execl(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }

  // Settings belong to the terminal, not to a descriptor, so this shows what the program has
  // changed through its own.
  termios settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

  // Collects the terminal's output until it contains `text` or time runs out.
  bool read_until(const std::string& text, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (screen_.find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      drain();
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  void drain() {
    char buffer[256];
    ssize_t got;
    while ((got = read(master_, buffer, sizeof buffer)) > 0) screen_.append(buffer, static_cast<std::size_t>(got));
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  const std::string& screen() const { return screen_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
  std::string screen_;
};

// On a timeout the child is killed and reaped, so none is left behind; status then describes that
// kill.
bool exited_within(pid_t child, Clock::duration limit, int& status) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) return true;
    std::this_thread::sleep_for(10ms);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

// Compares field by field, with only the two control characters that govern reads without line
// buffering.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Starts chanmerge where there is no 2.adp and waits until it sits in its
// key wait: message shown, echo and line buffering off.
pid_t start_waiting(Terminal& terminal, const testing_support::TempDir& dir) {
  const pid_t child = terminal.start(CHANMERGE_PATH, dir.path().string());
  // The terminal turns each newline written by the program into \r\n.
  EXPECT_TRUE(terminal.read_until("Error opening 2.adp\r\n\r\n", 20s)) << terminal.screen();
  // The message can be on the screen before the program has changed the settings, so they are
  // polled too. A key typed earlier could still be echoed.
  const auto deadline = Clock::now() + 20s;
  while ((terminal.settings().c_lflag & (ECHO | ICANON)) && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(terminal.settings().c_lflag & (ECHO | ICANON), 0u) << "echo or line buffering still on";
  return child;
}

TEST(KeyWait, OneUnechoedKeyEndsTheWaitAndTheTerminalIsRestored) {
  testing_support::TempDir dir;
  Terminal terminal;
  // Taken before the program starts, as the state it has to restore.
  const termios before = terminal.settings();
  const pid_t child = start_waiting(terminal, dir);

  int status = 0;
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "chanmerge did not wait for a key";

  // There is no newline after the key, so with line buffering on the program would not receive it.
  terminal.type("q");
  ASSERT_TRUE(exited_within(child, 20s, status)) << "one key did not end the wait";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  terminal.drain();
  // This searches the whole screen, so the key must be a letter that chanmerge's own text does not
  // contain.
  EXPECT_EQ(terminal.screen().find('q'), std::string::npos) << "the key was echoed";
  EXPECT_TRUE(same_settings(terminal.settings(), before));
}

TEST(KeyWait, InterruptedWaitStillRestoresTheTerminal) {
  testing_support::TempDir dir;
  Terminal terminal;
  const termios before = terminal.settings();
  const pid_t child = start_waiting(terminal, dir);
  // Sends the terminal's own interrupt character, which the terminal turns into SIGINT for the
  // program.
  terminal.type(std::string(1, static_cast<char>(before.c_cc[VINTR])));
  int status = 0;
  ASSERT_TRUE(exited_within(child, 20s, status));
  // Death by the signal itself is required; an exit with some status after catching it would fail.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_TRUE(same_settings(terminal.settings(), before));
}

}  // namespace
