// Every large allocation of adptool asks for large pages: the signal, the
// ADP block and the buffers of an hour-long file are hundreds of megabytes
// that would otherwise be met page by page (on an hour at --fast, zeroing
// the block alone took as long as encoding it). operator new is replaced
// with the same malloc the standard one uses, and the nothrow and array
// forms all lead to these, so memory still goes back by free. Not under a sanitizer, which brings its own.
#include <cstdlib>
#include <new>

#include "platform/memory.hpp"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32)

namespace {

constexpr std::size_t large = std::size_t{4} << 20;

}  // namespace

void* operator new(std::size_t size) {
  void* bytes = std::malloc(size == 0 ? 1 : size);
  if (bytes == nullptr) throw std::bad_alloc();
  if (size >= large) platform::prefer_large_pages(bytes, size);
  return bytes;
}

void operator delete(void* bytes) noexcept { std::free(bytes); }
void operator delete(void* bytes, std::size_t) noexcept { std::free(bytes); }

#endif
