// Work shared among threads, for the core and the programs that use it:
// as many threads as the system gives, up to a number, the same result with
// fewer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace adp {

// Closed until opened, once.
class Gate {
 public:
  void open() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Hands the groups out, each once, to whichever thread asks next.
class GroupQueue {
 public:
  explicit GroupQueue(std::size_t groups) : groups_(groups) {}
  template <class Work>
  void take_all(Work work) {
    for (std::size_t group = next_++; group < groups_; group = next_++) work(group);
  }

 private:
  std::size_t groups_;
  std::atomic<std::size_t> next_{0};
};

// Runs work(first_thread) on this thread (first_thread true) and on up to
// `threads` - 1 more; fewer when the system gives no more, with the same
// result. `starting(count)` hears how many run in all before any begins.
// What a thread throws is thrown here once all have ended (the first of
// them): work that throws must leave no other thread waiting for it.
template <class Work, class Starting>
void run_on_threads(std::size_t threads, Work work, Starting starting) {
  Gate go;
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto guarded = [&](bool first_thread) {
    try {
      work(first_thread);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads > 0 ? threads - 1 : 0);
    for (std::size_t t = 1; t < threads; ++t) {
      pool.emplace_back([&] {
        go.wait();
        guarded(false);
      });
    }
  } catch (const std::exception&) {
    // no more threads to be had
  }
  starting(pool.size() + 1);
  go.open();
  guarded(true);
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}

template <class Work>
void run_on_threads(std::size_t threads, Work work) {
  run_on_threads(threads, work, [](std::size_t) {});
}

}  // namespace adp
