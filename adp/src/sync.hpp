// Waiting between threads on a mutex and a condition variable. (The standard
// library's std::barrier and std::latch wait on atomics, which some runtimes
// without futexes, MinGW's among them, can fail to wake.)
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace adp {

// Every thread waits at the barrier until all `count` have arrived.
class Barrier {
 public:
  void set_count(std::size_t count) { count_ = count; }
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t generation = generation_;
    if (++arrived_ == count_) {
      arrived_ = 0;
      ++generation_;
      changed_.notify_all();
      return;
    }
    changed_.wait(lock, [&] { return generation_ != generation; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 1;
  std::size_t arrived_ = 0;
  std::size_t generation_ = 0;
};

// Which of a number of jobs are done, and how many from the first are.
class DoneFromFirst {
 public:
  explicit DoneFromFirst(std::size_t jobs) : done_(jobs, false) {}
  void done(std::size_t job) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_[job] = true;
    }
    changed_.notify_one();
  }
  // How many jobs from the first are done; with `wait`, once that is more
  // than `known`.
  std::size_t count(std::size_t known, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) changed_.wait(lock, [&] { return done_[known]; });
    while (first_not_done_ < done_.size() && done_[first_not_done_]) ++first_not_done_;
    return first_not_done_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> done_;
  std::size_t first_not_done_ = 0;
};

}  // namespace adp
