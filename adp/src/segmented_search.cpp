#include "adp/adp.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "code_readers.hpp"
#include "encoder.hpp"
#include "beam_search.hpp"
#include "encoder_kernel.hpp"
#include "nearest_code.hpp"
#include "segments.hpp"

namespace adp {

namespace {

// Searches whose buffers have grown, kept for the next segment whatever
// thread takes it: a batch starts threads file after file, and a search's
// buffers grown anew for each would be thousands of allocations a file.
// There are never more than the threads searching at once.
class IdleSearches {
 public:
  std::unique_ptr<BeamSearch> take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) return std::make_unique<BeamSearch>();
    std::unique_ptr<BeamSearch> search = std::move(idle_.back());
    idle_.pop_back();
    return search;
  }
  void give_back(std::unique_ptr<BeamSearch> search) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(search));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<BeamSearch>> idle_;
};

IdleSearches idle_searches;

// The segments follow the length of the signal, never the number of
// threads or workers: a join is close to the search over the whole signal
// but not always equal to it, so a plan that followed the threads would
// make the bytes depend on the machine. 64 segments where the signal is
// long enough, so that a second of sound keeps 16 processors busy, and none
// shorter than 1,024 codes or longer than 65,536 (a join costs a little; so
// does the overlap).
std::size_t segment_length(std::size_t codes) { return std::clamp<std::size_t>(codes / 64, 1024, 65536); }

// How far a segment's search reaches into the next one: a quarter of it, up
// to 8,192 codes. Shorter overlaps find worse joins: measured on real
// recordings, a fixed 256 codes lost 0.08 dB on 30 s of music.
std::size_t overlap_length(std::size_t segment) { return std::min<std::size_t>(segment / 4, 8192); }

using SignalKernel = EncoderKernel<SignalReader>;

// The greedy choice over codes begin .. end - 1 from `start`: the state it
// ends in, and its squared error added to `error`.
CodecState greedy(std::span<const std::int16_t> samples, std::size_t begin, std::size_t end, CodecState start,
                  std::uint64_t& error) {
  const SignalKernel kernel(SignalReader{samples.data()}, nullptr);
  return to_codec_state(kernel.advance(begin, end - begin, kernel.to_table(start), &error), nearest_code_tables);
}

// Where a segment takes over from its predecessor, whose codes (`before`)
// reach into it: after its code `last_shared`, the cheapest point at which
// the two paths are at one step index. From there the segment's own codes
// decode to its own track moved by the difference of the predictors, d,
// until the predictor reaches a limit: sum (e - d)^2 = sum e^2 - 2 d sum e
// + n d^2 over its remaining codes. Where the two meet, d is 0. `samples`
// begin with the segment's first sample.
struct Join {
  std::size_t last_shared = 0;
  std::uint64_t error = std::numeric_limits<std::uint64_t>::max();  // over the segment, as joined
  std::int64_t offset = 0;                                          // d
  int step_index = 0;                                               // where they join
  bool found() const { return error != std::numeric_limits<std::uint64_t>::max(); }
};

// Whether a join's offset d is more than half the finest move the segment's
// own codes make after it, 1/32 of their smallest step: there the passage is
// quiet enough for the offset to be a noise of its own. Measured on real
// recordings (bench/search_levels), a coarser bound (1/8, 1/4 of the step)
// left files whose quiet frames were worse than the greedy choice's, and
// 1/16 short effects that lost up to 0.5 dB of segmental SNR at --best.
bool offset_is_heard(const Join& join, const SegmentResult& segment, std::size_t length) {
  int index = join.step_index, least = index;
  const MonoCodes own{segment.codes.data()};
  for (std::size_t k = join.last_shared + 1; k < length; ++k) {
    index = step_rows[static_cast<std::size_t>(index)].next_index[own.code(k) & 7];
    least = std::min(least, index);
  }
  return (join.offset < 0 ? -join.offset : join.offset) * 32 > step_table[static_cast<std::size_t>(least)];
}

Join find_join(std::span<const std::int16_t> samples, std::span<const std::uint8_t> before,
               const SegmentResult& segment, std::size_t length, std::size_t overlap, CodecState truth) {
  Join join;
  CodecState shared = truth, own = segment.start;
  std::uint64_t shared_error = 0, own_error = 0;
  std::int64_t own_sum = 0;
  const MonoCodes codes{segment.codes.data()};
  const std::size_t common = std::min({before.size(), overlap, length});
  for (std::size_t k = 0; k < common; ++k) {
    const std::int32_t target = samples[k + 1];
    shared = decode_step(shared, before[k]);
    own = decode_step(own, codes.code(k));
    const std::int64_t e_shared = target - shared.predictor, e_own = target - own.predictor;
    shared_error += static_cast<std::uint64_t>(e_shared * e_shared);
    own_error += static_cast<std::uint64_t>(e_own * e_own);
    own_sum += e_own;
    if (shared.step_index != own.step_index) continue;
    const std::int64_t d = shared.predictor - own.predictor;
    const auto rest = static_cast<std::int64_t>(length - k - 1);
    const auto rest_error = static_cast<std::int64_t>(segment.error - own_error);
    const std::int64_t rest_sum = segment.sum - own_sum;
    const auto error = shared_error + static_cast<std::uint64_t>(rest_error - 2 * d * rest_sum + rest * d * d);
    if (error < join.error) join = {k, error, d, own.step_index};
  }
  return join;
}

}  // namespace

SegmentedSearch::SegmentedSearch(std::size_t sample_count, const SearchOptions& options) : options_(options) {
  codes_ = 2 * static_cast<std::size_t>(data_block_size(sample_count));
  // Segments of whole bytes, each longer than the stretch its successor
  // meets it in.
  const std::size_t length = options.segment_codes == 0 ? segment_length(codes_) : options.segment_codes;
  overlap_ = std::max<std::size_t>(options.overlap_codes == 0 ? overlap_length(length) : options.overlap_codes, 2);
  const SegmentPlan plan = plan_segments(codes_, 1, 0, std::max(length, 2 * overlap_));
  length_ = plan.length;
  segments_ = plan.segments;
}

SegmentPlan SegmentedSearch::plan() const { return {codes_, length_, segments_, 0}; }

std::size_t SegmentedSearch::first_code(std::size_t s) const { return plan().first_code(s); }

std::size_t SegmentedSearch::end_code(std::size_t s) const { return first_code(s) + plan().codes_in(s); }

SampleRange SegmentedSearch::reads(std::size_t s) const {
  const std::size_t begin = first_code(s);
  const std::size_t warmup = EncodeOptions{}.warmup_codes;
  // The guess of the start state runs over the `warmup` codes before the
  // segment from their first sample; one sample more is taken, so that the
  // segment's first code lies past `warmup` in its own samples too.
  return {begin > warmup ? begin - warmup - 1 : 0, std::min(codes_, end_code(s) + overlap_) + 1};
}

SegmentResult SegmentedSearch::search_from(std::size_t s, std::span<const std::int16_t> samples,
                                           CodecState start) const {
  const std::size_t origin = reads(s).begin, begin = first_code(s), end = end_code(s);
  SegmentResult result;
  result.index = s;
  result.start = start;
  result.codes.assign((end - begin) / 2, 0);
  const std::size_t searched_end = origin + samples.size() - 1;
  result.tail.reserve(searched_end > end ? searched_end - end : 0);
  // Exhaustive at the start of the signal only: a guessed start gains
  // nothing from it.
  BeamConfig config = beam_config(options_.level);
  if (begin != 0) config.exact_codes = 0;
  std::unique_ptr<BeamSearch> search = idle_searches.take();
  search->prepare(config, samples, origin);
  search->run(begin - origin, samples.size() - 1 - (begin - origin), start,
              [&](std::size_t k, unsigned code, std::int32_t value) {
                const std::size_t j = origin + k;
                if (j >= end) {
                  result.tail.push_back(static_cast<std::uint8_t>(code));
                  return;
                }
                const std::int64_t e = samples[k + 1] - value;
                result.error += static_cast<std::uint64_t>(e * e);
                result.sum += e;
                put_code(result.codes, j - begin, code);
              });
  idle_searches.give_back(std::move(search));
  return result;
}

SegmentResult SegmentedSearch::search(std::size_t s, std::span<const std::int16_t> samples) const {
  const SampleRange range = reads(s);
  if (s >= segments_ || samples.size() != range.end - range.begin) {
    throw std::invalid_argument("not the samples of a segment of this search");
  }
  const std::size_t begin = first_code(s) - range.begin;
  const SignalKernel kernel(SignalReader{samples.data()}, nullptr);
  const CodecState guess = to_codec_state(
      kernel.guess_start(begin, EncodeOptions{}.warmup_codes, kernel.to_table({0, 0})), nearest_code_tables);
  SegmentResult result = search_from(s, samples, guess);
  // The greedy choice from the same kind of guess: greedy runs meet soon,
  // so that its error is known without a pass over the whole signal.
  result.greedy_end = greedy(samples, begin, begin + end_code(s) - first_code(s), guess, result.greedy_error);
  return result;
}

// In order, from the true state at the segment's start: the segment is
// joined to its predecessor's codes where that costs least, and written as
// it decodes. Where its predictor reached a limit of the range, the error
// is not the one reckoned: a limit pulls the track back towards the
// segment's own, and the join stands if it decodes no worse than reckoned.
// One that cannot be joined, at one step index or within that, is searched
// again from the true state; so is one joined where the paths did not meet
// and the offset d is heard (offset_is_heard): nothing in the segment's own
// codes takes it back, so it stays to the segment's end and on into the
// next, through a quiet passage a noise that the squared error over a loud
// file hardly sees.
void SegmentedSearch::join(const SegmentResult& result, std::span<const std::int16_t> samples,
                           std::span<std::uint8_t> block) {
  const std::size_t s = joined_, begin = first_code(s), end = end_code(s);
  if (result.index != s || s >= segments_ || result.codes.size() != (end - begin) / 2 || samples.size() < codes_ + 1 ||
      block.size() != codes_ / 2) {
    throw std::invalid_argument("not the next segment of this search");
  }
  const CodecState start = truth_;
  const auto own_bytes = block.subspan(begin / 2, (end - begin) / 2);
  Comparison decoded;
  const auto decode = [&] {
    decoded = Comparison{};
    truth_ = decoded.add_decoding(own_bytes, samples.subspan(begin + 1, end - begin), start);
    return decoded.squared_error();
  };
  std::copy(result.codes.begin(), result.codes.end(), own_bytes.begin());
  std::uint64_t searched = result.error;
  bool joined = false, offset_stays = false;
  if (s > 0) {
    const Join join = find_join(samples.subspan(begin), previous_tail_, result, end - begin, overlap_, start);
    if (join.found()) {
      for (std::size_t k = 0; k <= join.last_shared; ++k) put_code(block, begin + k, previous_tail_[k]);
      searched = join.error;
      joined = true;
      offset_stays = join.offset != 0 && offset_is_heard(join, result, end - begin);
    }
  }
  std::uint64_t error = decode();
  if (joined && error < searched) searched = error;
  previous_tail_ = result.tail;
  if (error != searched || offset_stays) {
    ++stats_.segments_searched_again;
    const SampleRange range = reads(s);
    SegmentResult again = search_from(s, samples.subspan(range.begin, range.end - range.begin), start);
    std::copy(again.codes.begin(), again.codes.end(), own_bytes.begin());
    searched = again.error;
    error = decode();
    previous_tail_ = std::move(again.tail);
  }
  stats_.searched_error += searched;
  stats_.squared_error += error;
  stats_.decoded.add(decoded);

  // The greedy choice in order too, run again where its guess was wrong.
  CodecState greedy_end = result.greedy_end;
  std::uint64_t greedy_error = result.greedy_error;
  if (!(result.start == greedy_truth_)) {
    greedy_error = 0;
    greedy_end = greedy(samples, begin, end, greedy_truth_, greedy_error);
  }
  greedy_truth_ = greedy_end;
  greedy_error_ += greedy_error;
  ++joined_;
}

SearchStats SegmentedSearch::finish(std::span<const std::int16_t> samples, std::span<std::uint8_t> block) {
  if (joined_ != segments_) throw std::logic_error("a segment of the search was not joined");
  SearchStats stats = stats_;
  stats.segments = segments_;
  const unsigned threads = std::max(options_.threads, 1u);
  // Never worse than the greedy choice: it costs little to make sure. The
  // shaped search means to be worse in plain error, and better in its own.
  if (options_.level != SearchLevel::shaped && greedy_error_ < stats.squared_error) {
    encode_signal(samples, block, encoder_options(samples.size(), threads));
    stats.squared_error = stats.searched_error = greedy_error_;
    stats.greedy_was_better = true;
    stats.decoded = compare_from_start(block, samples, threads);
  } else {
    // The joins decoded every code; sample 0 is the decoder's start.
    const std::int16_t start = 0;
    stats.decoded = Comparison{};
    if (!samples.empty()) stats.decoded.add(samples.first(1), {&start, 1});
    stats.decoded.add(stats_.decoded);
  }
  return stats;
}

}  // namespace adp
