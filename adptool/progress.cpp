#include "progress.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/console.hpp"

namespace adptool {

namespace {

constexpr auto moment = std::chrono::milliseconds(500);
constexpr auto redraw_every = std::chrono::milliseconds(200);

std::string clock_text(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

// In microseconds, shared by every worker's reading.
std::atomic<std::uint64_t> read_microseconds{0};

}  // namespace

void Progress::audio_read(double seconds) { read_microseconds += static_cast<std::uint64_t>(seconds * 1e6); }

Progress::Progress(bool shown, std::uint64_t total_files) : shown_(shown), total_files_(total_files) {
  if (!shown_) return;
  erases_ = platform::erases_to_line_end(platform::Stream::error);
  painter_ = std::thread([this] { run(); });
}

Progress::~Progress() {
  if (!shown_) return;
  {
    // Set under the mutex, so the painter cannot miss it between testing the flag and going to
    // sleep.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    clear_line();
  }
  wake_.notify_all();
  // The painter must retake the mutex to leave its wait; joining with it held would deadlock.
  painter_.join();
}

void Progress::file_done(double audio_seconds) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++done_files_;
  done_audio_ += audio_seconds;
}

void Progress::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_for(lock, moment, [&] { return stopping_; })) return;
  while (!stopping_) {
    draw();
    // The wait releases the mutex, which lets `file_done` and `around` in between redraws.
    wake_.wait_for(lock, redraw_every, [&] { return stopping_; });
  }
}

void Progress::draw() {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double audio = std::max(done_audio_, static_cast<double>(read_microseconds.load()) / 1e6);
  std::string line =
      std::to_string(done_files_) + "/" + std::to_string(total_files_) + " files, " + clock_text(audio) + " of audio";
  if (done_files_ > 0 && elapsed > 0) {
    char rate[64];
    std::snprintf(rate, sizeof rate, ", %.0fx real time", audio / elapsed);
    line += rate;
    const double left = elapsed / static_cast<double>(done_files_) * static_cast<double>(total_files_ - done_files_);
    line += ", about " + clock_text(left) + " left";
  }
  // A line wider than the terminal would wrap, and each redraw would leave
  // a line behind: it is cut to fit, read afresh as the window is resized.
  const unsigned columns = platform::terminal_columns(platform::Stream::error);
  if (columns > 1 && line.size() >= columns) line.resize(columns - 1);
  write_over(line);
  drawn_ = true;
}

void Progress::clear_line() {
  if (!drawn_) return;
  write_over("");
  drawn_ = false;
}

// Where the terminal cannot erase to the end of the line, spaces cover
// what is left of the longer line before.
void Progress::write_over(const std::string& line) {
  std::string text = "\r" + line;
  if (erases_) {
    text += "\033[K";
  } else if (line.size() < shown_width_) {
    // After 40 characters, a line of 30 gets 10 spaces and is written again, to put the cursor
    // back at its end.
    text.append(shown_width_ - line.size(), ' ');
    text += "\r" + line;
  }
  shown_width_ = line.size();
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace adptool
