/*
 * Hands out byte buffers aligned to 2 MiB so that Linux can back them with huge pages, and reports
 * the machine's physical memory, with 0 for unknown.
 */
#include "platform/memory.hpp"

#include <new>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {
namespace {

constexpr std::size_t large_page = std::size_t{2} << 20;

}  // namespace

void prefer_large_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto begin = reinterpret_cast<std::uintptr_t>(data), end = begin + size;
  // The start rounds up and the end down, leaving the whole pages inside the block: 1 MiB to 7 MiB
  // becomes 2 MiB to 6 MiB.
  const std::uintptr_t first = (begin + large_page - 1) / large_page * large_page, last = end / large_page * large_page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// The alignment must match the one used in allocate_bytes.
void FreeBytes::operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t{large_page}); }

Bytes allocate_bytes(std::uint64_t size) {
  if (size > SIZE_MAX) return nullptr;
  const auto length = static_cast<std::size_t>(size);
  auto* bytes = static_cast<std::uint8_t*>(
      ::operator new[](length == 0 ? 1 : length, std::align_val_t{large_page}, std::nothrow));
  if (bytes != nullptr) prefer_large_pages(bytes, length);
  return Bytes(bytes);
}

void return_large_blocks_to_the_system() {
#if defined(__GLIBC__)
  // Blocks from 4 MiB up get a mapping of their own, so freeing one unmaps it; setting this also
  // stops glibc from raising the threshold itself.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

std::uint64_t physical_memory() {
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) : 0;
#endif
}

}  // namespace platform
