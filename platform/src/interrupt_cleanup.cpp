#include "interrupt_cleanup.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <cstddef>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "platform/console.hpp"
#include "platform/wide.hpp"
#else
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// Fixed storage, so that the interrupt side never allocates and never reads
// a path that is being freed. A file is listed from just before it is
// created until it has been renamed or removed.
constexpr int slot_count = 256;
constexpr std::size_t max_path = 4096;
char paths[slot_count][max_path];
bool listed[slot_count];

// Guards the list, and is held only to change it: never across a system
// call, so that workers creating their files never wait on each other. The
// interrupt side takes it and never gives it back.
std::atomic_flag list_lock = ATOMIC_FLAG_INIT;
bool handlers_installed = false;
// Creations under way, and whether the process is ending: the interrupt side
// says it is, waits until no file is halfway created (a creation listed but
// not done would leave its file behind), and then removes what is listed. A
// creation that begins once it is ending does not begin.
std::atomic<int> creations_under_way{0};
std::atomic<bool> ending{false};

void wait_for_creations() {
  ending.store(true);
  while (creations_under_way.load() != 0) {
  }
}

void lock_list() {
  while (list_lock.test_and_set(std::memory_order_acquire)) {
  }
}
void unlock_list() { list_lock.clear(std::memory_order_release); }

void install_handlers();

#ifdef _WIN32

BOOL WINAPI remove_listed_files(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT &&
      event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  wait_for_creations();
  lock_list();
  for (int i = 0; i < slot_count; ++i) {
    if (listed[i]) DeleteFileW(widen_path(paths[i]).c_str());
  }
  put_back_console_code_page();
  // The process ends here, as the default handler would end it but without
  // the C runtime's exit: that runs while the other threads stand wherever
  // they were stopped, and one that held a lock of the runtime's left the
  // exit spinning for ever, the window gone.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void install_handlers() { SetConsoleCtrlHandler(remove_listed_files, TRUE); }

// From the start, not with the first temporary file: the default handler's
// way out is the one that can spin (see remove_listed_files).
[[maybe_unused]] const bool installed_at_start = [] {
  install_handlers();
  handlers_installed = true;
  return true;
}();

// The handler runs on a thread of its own, which simply waits for the lock.
// Nothing to hold back there.
struct EndingSignalsHeld {
  EndingSignalsHeld() {}
  ~EndingSignalsHeld() {}
};
struct ListAccess {
  ListAccess() { lock_list(); }
  ~ListAccess() { unlock_list(); }
};

#else

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void remove_listed_files(int signal_number) {
  // The interrupted code finds errno as it left it, should it run on.
  const int saved_errno = errno;
  wait_for_creations();
  lock_list();
  for (int i = 0; i < slot_count; ++i) {
    if (listed[i]) ::unlink(paths[i]);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered once the handler returns
  errno = saved_errno;
}

void install_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_listed_files;
  sigemptyset(&action.sa_mask);
  for (int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : ending_signals) {
    struct sigaction previous {};
    ::sigaction(signal_number, nullptr, &previous);
    // A signal the process was started with ignored (nohup, a background
    // job) stays ignored.
    if (previous.sa_handler != SIG_IGN) ::sigaction(signal_number, &action, nullptr);
  }
}

// The ending signals blocked on this thread while it changes the list or
// creates a listed file, so that the handler never runs here then (it would
// wait for this thread for ever); on another thread it waits the moment
// that takes.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal_number : ending_signals) sigaddset(&blocked, signal_number);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

struct ListAccess {
  EndingSignalsHeld held;
  ListAccess() { lock_list(); }
  ~ListAccess() { unlock_list(); }
};

#endif

}  // namespace

namespace {

// With the list held.
int list(const std::string& path) {
  if (!handlers_installed) {
    install_handlers();
    handlers_installed = true;
  }
  if (path.size() >= max_path) return -1;
  for (int i = 0; i < slot_count; ++i) {
    if (!listed[i]) {
      std::memcpy(paths[i], path.c_str(), path.size() + 1);
      listed[i] = true;
      return i;
    }
  }
  return -1;
}

}  // namespace

int remove_if_interrupted(const std::string& path) {
  ListAccess access;
  return list(path);
}

int create_listed(const std::string& path, const std::function<int()>& create, int& ticket) {
  const EndingSignalsHeld held;
  creations_under_way.fetch_add(1);
  if (ending.load()) {
    creations_under_way.fetch_sub(1);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // ending, on another thread
  }
  {
    const ListAccess access;
    ticket = list(path);
  }
  const int descriptor = create();
  // A failed creation's name may be another's file: off the list before the
  // interrupt side may look at it.
  if (descriptor < 0 && ticket >= 0) {
    const ListAccess access;
    listed[ticket] = false;
    ticket = -1;
  }
  creations_under_way.fetch_sub(1);
  return descriptor;
}

void forget_interrupted(int ticket) {
  if (ticket < 0) return;
  ListAccess access;
  listed[ticket] = false;
}

}  // namespace platform
