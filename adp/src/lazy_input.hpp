// The encoder's input as it arrives: fixed pieces, each read once, by
// whichever thread needs it first; others that need it meanwhile wait for
// it. Without a reader, everything is there already.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "adp/adp.hpp"

namespace adp {

class LazyInput {
 public:
  LazyInput(std::size_t size, const FillPcm* fill);

  // Makes bytes [begin, end) available; false if a read has failed.
  bool ensure(std::size_t begin, std::size_t end);
  bool ensure_all() { return ensure(0, size_); }
  bool failed() const { return failed_.load(); }

 private:
  static constexpr std::size_t piece = std::size_t{4} << 20;
  enum : std::uint8_t { unread, reading, done, lost };

  bool ensure_piece(std::size_t k);

  std::size_t size_;
  const FillPcm* fill_;
  std::vector<std::atomic<std::uint8_t>> pieces_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
};

}  // namespace adp
