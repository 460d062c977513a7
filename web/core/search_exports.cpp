// The quality search of one long signal spread over the page's workers: the
// worker that reads the file keeps the signal and joins the segments in
// order (SearchJob), and the search may start while it reads; any worker
// may search a segment from the samples it reads, handed to it, and send
// back the result as bytes (a segment's search result in a fixed
// little-endian layout, below). Built with exception handling: a malformed
// result or a signal too long for the format is reported, not aborted on.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "adp/adp.hpp"
#include "comparison_out.hpp"
#include "loaded_sound.hpp"

namespace {

// The signal is the loaded sound's, which may still be read while the
// first segments are searched: results are joined once it is all read.
struct SearchJob {
  const LoadedSound* sound;
  std::vector<std::uint8_t> block;
  adp::SegmentedSearch search;
  std::size_t sample_count;
  std::map<std::size_t, adp::SegmentResult> waiting;  // searched, not yet joined
  bool wrong_length = false;                          // the sound read to another length than planned for

  std::span<const std::int16_t> signal() const { return sound->samples(); }
  bool read() const { return !sound->reading; }

  void add(adp::SegmentResult result) {
    const std::size_t index = result.index;
    if (index < search.joined() || index >= search.segments()) throw std::invalid_argument("no such segment");
    waiting.insert_or_assign(index, std::move(result));
    join_waiting();
  }

  // Joins every segment that is next in order, once the signal is read.
  void join_waiting() {
    if (!read()) return;
    if (signal().size() != sample_count) {
      wrong_length = true;
      throw std::length_error("the sound read to another length than planned for");
    }
    while (!waiting.empty() && waiting.begin()->first == search.joined()) {
      search.join(waiting.begin()->second, signal(), block);
      waiting.erase(waiting.begin());
    }
  }
};

std::optional<adp::SearchLevel> search_level(const char* name) {
  const std::optional<adp::SearchLevel> level = adp::level_named(name);
  if (!level || *level == adp::SearchLevel::fast) return std::nullopt;
  return level;
}

adp::SearchOptions options_for(adp::SearchLevel level) {
  adp::SearchOptions options;
  options.level = level;
  return options;
}

// A segment's result as bytes: index (8), start predictor and step index
// (4 + 4), error (8), sum of errors (8), the greedy run's end state (4 + 4)
// and error (8), the number of code bytes and of tail codes (8 + 8), then
// the code bytes and the tail codes, one a byte. Little-endian throughout.
constexpr std::size_t result_header_size = 64;

class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint64_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out_.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
  }
  void put_state(adp::CodecState state) {
    put(static_cast<std::uint32_t>(state.predictor), 4);
    put(static_cast<std::uint32_t>(state.step_index), 4);
  }

 private:
  std::vector<std::uint8_t>& out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  std::uint64_t take(int bytes) {
    if (in_.size() < static_cast<std::size_t>(bytes)) throw std::invalid_argument("a result cut short");
    std::uint64_t value = 0;
    for (int b = 0; b < bytes; ++b) value |= static_cast<std::uint64_t>(in_[static_cast<std::size_t>(b)]) << (8 * b);
    in_ = in_.subspan(static_cast<std::size_t>(bytes));
    return value;
  }
  adp::CodecState take_state() {
    const auto predictor = static_cast<std::int32_t>(static_cast<std::uint32_t>(take(4)));
    const auto step_index = static_cast<std::int32_t>(static_cast<std::uint32_t>(take(4)));
    if (predictor < adp::sample_min || predictor > adp::sample_max || step_index < 0 ||
        step_index > adp::max_step_index) {
      throw std::invalid_argument("a state no decoder reaches");
    }
    return {predictor, step_index};
  }
  std::vector<std::uint8_t> take_bytes(std::uint64_t count) {
    if (count > in_.size()) throw std::invalid_argument("a result cut short");
    std::vector<std::uint8_t> bytes(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(count));
    in_ = in_.subspan(static_cast<std::size_t>(count));
    return bytes;
  }
  bool done() const { return in_.empty(); }

 private:
  std::span<const std::uint8_t> in_;
};

std::vector<std::uint8_t> result_bytes(const adp::SegmentResult& result) {
  std::vector<std::uint8_t> out;
  out.reserve(result_header_size + result.codes.size() + result.tail.size());
  Writer writer(out);
  writer.put(result.index, 8);
  writer.put_state(result.start);
  writer.put(result.error, 8);
  writer.put(static_cast<std::uint64_t>(result.sum), 8);
  writer.put_state(result.greedy_end);
  writer.put(result.greedy_error, 8);
  writer.put(result.codes.size(), 8);
  writer.put(result.tail.size(), 8);
  out.insert(out.end(), result.codes.begin(), result.codes.end());
  out.insert(out.end(), result.tail.begin(), result.tail.end());
  return out;
}

adp::SegmentResult result_from_bytes(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  adp::SegmentResult result;
  result.index = static_cast<std::size_t>(reader.take(8));
  result.start = reader.take_state();
  result.error = reader.take(8);
  result.sum = static_cast<std::int64_t>(reader.take(8));
  result.greedy_end = reader.take_state();
  result.greedy_error = reader.take(8);
  const std::uint64_t codes = reader.take(8), tail = reader.take(8);
  result.codes = reader.take_bytes(codes);
  result.tail = reader.take_bytes(tail);
  for (const std::uint8_t code : result.tail) {
    if (code > 15) throw std::invalid_argument("a code of more than four bits");
  }
  if (!reader.done()) throw std::invalid_argument("a result with bytes past its end");
  return result;
}

}  // namespace

extern "C" {

// A search at the level named (normal, best or shaped) of the loaded sound's
// samples (a mono reading, kept until the search is freed), planned for
// `count` of them: those it has, or those it declares while it is still
// read. Null for another level, or when the signal is too long for the
// format or for the memory.
EMSCRIPTEN_KEEPALIVE SearchJob* adp_search_open(const LoadedSound* loaded, const char* level, double count) {
  const std::optional<adp::SearchLevel> named = search_level(level);
  if (!named) return nullptr;
  try {
    const auto sample_count = static_cast<std::size_t>(count);
    const std::uint64_t block_size = adp::data_block_size(sample_count);
    adp::check_data_length(block_size);
    return new SearchJob{loaded,
                         std::vector<std::uint8_t>(block_size),
                         adp::SegmentedSearch(sample_count, options_for(*named)),
                         sample_count,
                         {}};
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Once the sound is read: the segments joined so far; -2 when it read to
// another length than the search was planned for (its results are then of
// no use: a search of what was read must be made anew), -1 when a result
// could not be joined.
EMSCRIPTEN_KEEPALIVE double adp_search_sound_read(SearchJob* job) {
  try {
    job->join_waiting();
    return static_cast<double>(job->search.joined());
  } catch (const std::length_error&) {
    return -2;
  } catch (const std::exception&) {
    return -1;
  }
}

EMSCRIPTEN_KEEPALIVE double adp_search_segments(const SearchJob* job) {
  return static_cast<double>(job->search.segments());
}
EMSCRIPTEN_KEEPALIVE double adp_search_joined(const SearchJob* job) {
  return static_cast<double>(job->search.joined());
}
EMSCRIPTEN_KEEPALIVE double adp_search_sample_count(const SearchJob* job) {
  return static_cast<double>(job->sample_count);
}
EMSCRIPTEN_KEEPALIVE double adp_search_block_size(const SearchJob* job) {
  return static_cast<double>(job->block.size());
}
// The samples segment s's search reads: [begin, end).
EMSCRIPTEN_KEEPALIVE double adp_search_reads_begin(const SearchJob* job, double s) {
  return static_cast<double>(job->search.reads(static_cast<std::size_t>(s)).begin);
}
EMSCRIPTEN_KEEPALIVE double adp_search_reads_end(const SearchJob* job, double s) {
  return static_cast<double>(job->search.reads(static_cast<std::size_t>(s)).end);
}

// Segment s searched here, from the job's own samples, and joined where it
// can be: the number of segments joined, or -1 on a failure.
EMSCRIPTEN_KEEPALIVE double adp_search_here(SearchJob* job, double s) {
  try {
    const adp::SampleRange range = job->search.reads(static_cast<std::size_t>(s));
    const std::span<const std::int16_t> signal = job->signal();
    if (range.end > signal.size()) throw std::invalid_argument("samples not read yet");
    job->add(job->search.search(static_cast<std::size_t>(s), signal.subspan(range.begin, range.end - range.begin)));
    return static_cast<double>(job->search.joined());
  } catch (const std::exception&) {
    return -1;
  }
}

// Segment s of a signal of `sample_count` samples searched at `level` from
// the `count` samples it reads: its result's bytes (freed with free), their
// size in *size; null on a failure.
EMSCRIPTEN_KEEPALIVE std::uint8_t* adp_segment_search(const std::int16_t* samples, double count, double sample_count,
                                                      const char* level, double s, std::uint32_t* size) {
  const std::optional<adp::SearchLevel> named = search_level(level);
  if (!named) return nullptr;
  try {
    const adp::SegmentedSearch search(static_cast<std::size_t>(sample_count), options_for(*named));
    const std::vector<std::uint8_t> bytes =
        result_bytes(search.search(static_cast<std::size_t>(s), {samples, static_cast<std::size_t>(count)}));
    auto* out = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (out == nullptr) return nullptr;
    std::memcpy(out, bytes.data(), bytes.size());
    *size = static_cast<std::uint32_t>(bytes.size());
    return out;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A result another worker sent, joined where it can be: the number of
// segments joined; -1 for bytes that are no result of this search, -2 as
// adp_search_sound_read gives it.
EMSCRIPTEN_KEEPALIVE double adp_search_add(SearchJob* job, const std::uint8_t* bytes, std::uint32_t size) {
  try {
    job->add(result_from_bytes({bytes, size}));
    return static_cast<double>(job->search.joined());
  } catch (const std::length_error&) {
    return -2;
  } catch (const std::exception&) {
    return -1;
  }
}

// Once every segment is joined: the block into `block` (adp_search_block_size
// bytes), decoded into `decoded` and compared, as adp_encode gives them; 0
// when a segment is missing.
EMSCRIPTEN_KEEPALIVE int adp_search_finish(SearchJob* job, std::uint8_t* block, std::int16_t* decoded,
                                           ComparisonOut* comparison) {
  adp::SearchStats stats;
  try {
    if (!job->read() || job->wrong_length) return 0;
    stats = job->search.finish(job->signal(), job->block);
  } catch (const std::exception&) {
    return 0;
  }
  std::copy(job->block.begin(), job->block.end(), block);
  decode_to_play(job->block, decoded);
  put_comparison(stats.decoded, comparison);
  return 1;
}

EMSCRIPTEN_KEEPALIVE void adp_search_free(SearchJob* job) { delete job; }

}  // extern "C"
