// One line on standard error that says how far a batch has got, redrawn in
// place: only on a terminal, and only once the work has taken more than a
// moment.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace adptool {

class Progress {
 public:
  // `shown` false: nothing is ever drawn.
  Progress(bool shown, std::uint64_t total_files);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // One more file done, with this much audio.
  void file_done(double audio_seconds);
  // Audio read so far by any worker, as it is read (encode's inputs): a
  // batch of long files shows its audio from the start, not only as each
  // file ends. The line shows the more of the two counts.
  static void audio_read(double seconds);
  // Runs `print` with the line out of the way, so that what it prints does
  // not run into it; the line comes back at the next redraw.
  template <class Print>
  void around(Print print) {
    const std::lock_guard<std::mutex> lock(mutex_);
    clear_line();
    print();
  }

 private:
  void run();
  void draw();
  void clear_line();
  void write_over(const std::string& line);

  bool shown_;
  bool erases_ = false;
  std::size_t shown_width_ = 0;
  std::uint64_t total_files_;
  std::uint64_t done_files_ = 0;
  double done_audio_ = 0;
  bool drawn_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread painter_;
};

}  // namespace adptool
