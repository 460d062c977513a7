// Memory that no other thread's shares a cache line with.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace adp {

inline constexpr std::size_t cache_line = 64;

// Whole cache lines for each allocation. A heap shared by all threads (the
// Windows one) hands out small blocks of different threads side by side,
// and a search's buffers, written at every sample, then pass their lines
// from core to core: 15 threads searching took 60 % more time than on
// Linux, whose heap gives each thread an arena of its own.
template <class T>
struct CacheLineAllocator {
  using value_type = T;
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    const std::size_t bytes = (n * sizeof(T) + cache_line - 1) / cache_line * cache_line;
    return static_cast<T*>(::operator new (bytes, std::align_val_t{cache_line}));
  }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete (p, std::align_val_t{cache_line}); }
  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using LineVector = std::vector<T, CacheLineAllocator<T>>;

}  // namespace adp
