/*
 * Claims each piece with an atomic exchange, so one thread reads it while others that need it
 * sleep until its outcome is published.
 */
#include "lazy_input.hpp"

#include <algorithm>

namespace adp {

LazyInput::LazyInput(std::size_t size, const FillPcm* fill)
    : size_(size), fill_(fill), pieces_(fill ? (size + piece - 1) / piece : 0) {}

bool LazyInput::ensure(std::size_t begin, std::size_t end) {
  if (fill_ == nullptr) return true;
  end = std::min(end, size_);
  for (std::size_t k = begin / piece; k * piece < end; ++k) {
    if (!ensure_piece(k)) return false;
  }
  return true;
}

bool LazyInput::ensure_piece(std::size_t k) {
  std::uint8_t state = pieces_[k].load();
  // A thread that loses the exchange gets the current value in `state`, and goes on to wait or
  // return.
  if (state == unread && pieces_[k].compare_exchange_strong(state, reading)) {
    const std::size_t offset = k * piece;
    const bool read = (*fill_)(offset, std::min(piece, size_ - offset));
    if (!read) failed_ = true;
    {
      // Storing under the mutex keeps a waiter from missing the notification between its check and
      // its sleep.
      const std::lock_guard<std::mutex> lock(mutex_);
      pieces_[k] = read ? done : lost;
    }
    arrived_.notify_all();
    return read;
  }
  if (state == reading) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [&] { return pieces_[k].load() != reading; });
    state = pieces_[k].load();
  }
  return state == done;
}

}  // namespace adp
