// search_allocations: how many heap allocations the search makes per second
// of audio, at each level, on sound files read as adptool reads them (22050
// Hz mono). Windows' heap serialises the threads that allocate, so a search
// that allocates per segment scales there as it does not on Linux; the aim
// is next to none once a thread's buffers have grown.
//
//   search_allocations <sound file>... (a line per level: allocations, per second of audio)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "encoder.hpp"
#include "adp/adp.hpp"
#include "search_encoder.hpp"
#include "audio/mono_signal.hpp"

namespace {
std::atomic<std::uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: search_allocations <sound file>...\n");
    return 2;
  }
  std::vector<std::vector<std::int16_t>> signals;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    signals.push_back(audio::load_mono(argv[i]).samples);
    seconds += static_cast<double>(signals.back().size()) / adp::sample_rate;
  }
  std::printf("%d files, %.1f s of audio\n", argc - 1, seconds);
  for (const adp::SearchLevel level : {adp::SearchLevel::fast, adp::SearchLevel::normal, adp::SearchLevel::best}) {
    adp::SearchOptions options;
    options.level = level;
    options.threads = 4;
    std::uint64_t made = 0;
    for (const std::vector<std::int16_t>& samples : signals) {
      std::vector<std::uint8_t> block(adp::data_block_size(samples.size()));
      const std::uint64_t before = allocations.load();
      adp::search_encode(samples, block, options);
      made += allocations.load() - before;
    }
    std::printf("%-7s %10llu allocations, %8.1f per second of audio\n", adp::level_name(level).data(),
                static_cast<unsigned long long>(made), static_cast<double>(made) / seconds);
  }
  return 0;
}
