#include "search_encoder.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "adp/adp.hpp"
#include "encoder.hpp"
#include "threads.hpp"

namespace adp {

std::string_view level_name(SearchLevel level) {
  switch (level) {
    case SearchLevel::fast: return "fast";
    case SearchLevel::normal: return "normal";
    case SearchLevel::best: return "best";
    case SearchLevel::shaped: return "shaped";
  }
  return "";
}

std::optional<SearchLevel> level_named(std::string_view name) {
  for (const SearchLevel level : {SearchLevel::fast, SearchLevel::normal, SearchLevel::best, SearchLevel::shaped}) {
    if (level_name(level) == name) return level;
  }
  return std::nullopt;
}

namespace {

// The greedy block's figures, made on other threads while `ready` has the
// block (where it is given): the comparison decodes the whole block again,
// and the caller may meanwhile write it out.
Comparison figures_while_handed_out(const BlockReady& ready, std::span<const std::uint8_t> block,
                                    std::span<const std::int16_t> samples, unsigned threads) {
  if (!ready) return compare_from_start(block, samples, threads);
  Comparison figures;
  std::exception_ptr figures_failed, ready_failed;
  std::optional<std::thread> making;
  try {
    making.emplace([&] {
      try {
        figures = compare_from_start(block, samples, threads);
      } catch (...) {
        figures_failed = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    figures = compare_from_start(block, samples, threads);  // no thread to be had: one after the other
  }
  try {
    ready(block);
  } catch (...) {
    ready_failed = std::current_exception();
  }
  if (making) making->join();
  if (ready_failed) std::rethrow_exception(ready_failed);
  if (figures_failed) std::rethrow_exception(figures_failed);
  return figures;
}

}  // namespace

SearchStats search_encode(std::span<const std::int16_t> samples, std::span<std::uint8_t> block,
                          const SearchOptions& options) {
  SearchStats stats;
  const unsigned threads = std::max(options.threads, 1u);
  if (block.empty()) {
    stats.decoded = compare_from_start(block, samples, threads);
    if (options.block_ready) options.block_ready(block);
    return stats;
  }
  if (options.level == SearchLevel::fast) {
    encode_signal(samples, block, encoder_options(samples.size(), threads));
    stats.decoded = figures_while_handed_out(options.block_ready, block, samples, threads);
    const std::uint64_t first = static_cast<std::uint64_t>(std::int64_t{samples[0]} * samples[0]);
    stats.squared_error = stats.searched_error = stats.decoded.squared_error() - first;  // of samples 1..2B
    stats.segments = 1;
    return stats;
  }
  SegmentedSearch search(samples.size(), options);
  std::vector<std::optional<SegmentResult>> results(search.segments());
  GroupQueue queue(results.size());
  std::atomic<std::size_t> searched{0};
  // Segments are joined in order as soon as they are searched, while the
  // others are: by one thread at a time, whichever finds the next one
  // ready, so that a join that searches a segment again does not wait for
  // the whole signal's search.
  std::mutex results_mutex;  // guards results and joining
  bool joining = false;
  const auto join_ready = [&] {
    for (;;) {
      std::optional<SegmentResult> next;
      {
        const std::lock_guard<std::mutex> lock(results_mutex);
        const std::size_t s = search.joined();
        if (s == results.size() || !results[s]) {
          joining = false;
          return;
        }
        next = std::move(results[s]);
        results[s].reset();
      }
      search.join(*next, samples, block);
    }
  };
  run_on_threads(std::min<std::size_t>(threads, results.size()), [&](bool) {
    queue.take_all([&](std::size_t s) {
      const SampleRange range = search.reads(s);
      SegmentResult result = search.search(s, samples.subspan(range.begin, range.end - range.begin));
      if (options.progress) options.progress(++searched, results.size());
      {
        const std::lock_guard<std::mutex> lock(results_mutex);
        results[s] = std::move(result);
        if (joining) return;
        joining = true;
      }
      join_ready();
    });
  });
  stats = search.finish(samples, block);
  if (options.block_ready) options.block_ready(block);
  return stats;
}

}  // namespace adp
