// The encoder core in samples per second: the exhaustive reference, the fast
// search on one thread, and the threaded encoder; the decoder step alone,
// and the decoder as adp2wav runs it, on one thread and on all.
// The input is five minutes of the generated speech-like signal; the threaded
// encoder and decoder also run on the hour of it that bench/wavsquash_bench.sh
// uses, where the decoder must keep up with the encoder.
#include <benchmark/benchmark.h>

#include <vector>

#include "encode_reference.hpp"
#include "adp/adp.hpp"
#include "encoder.hpp"
#include "reconstruct.hpp"
#include "platform/processors.hpp"
#include "signals.hpp"

namespace {

constexpr std::size_t sample_count = 22050 * 300;  // five minutes of audio
constexpr std::size_t hour_sample_count = 22050 * 3600;

// The signal is generated on the first call and kept, so that the benchmarks share the same
// samples. Callers ask for it before their timed loop, which keeps the generating out of the
// measurement.
const std::vector<std::int16_t>& samples() {
  static const std::vector<std::int16_t> speech = signals::generate(signals::Kind::speech, sample_count, 1);
  return speech;
}

// Two bytes per sample, the low one first: -2 is 0xFFFE and becomes FE FF.
std::vector<std::uint8_t> pcm_of(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  out.reserve(2 * samples.size());
  for (std::int16_t s : samples) {
    out.push_back(static_cast<std::uint8_t>(s & 0xFF));
    out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
  }
  return out;
}

const std::vector<std::uint8_t>& pcm() {
  static const std::vector<std::uint8_t> bytes = pcm_of(samples());
  return bytes;
}

// The hour's samples are a temporary, freed once the bytes are made, so only the 158,760,000 bytes
// of PCM stay in memory.
const std::vector<std::uint8_t>& hour_pcm() {
  static const std::vector<std::uint8_t> bytes = pcm_of(signals::generate(signals::Kind::speech, hour_sample_count, 1));
  return bytes;
}

// Takes samples rather than PCM bytes and gets its codes back unpacked, so neither the conversion
// nor the packing is in its time.
void BM_ExhaustiveReference(benchmark::State& state) {
  const auto& input = samples();
  for (auto _ : state) benchmark::DoNotOptimize(adp::encode_samples(input));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sample_count));
}

// The block is allocated once, ahead of the loop, and overwritten by each iteration, so its
// allocation is not timed. The items are samples, half as many as the input's bytes, which makes
// the reported rate samples per second.
void encode_with_threads(benchmark::State& state, const std::vector<std::uint8_t>& input, unsigned threads) {
  const std::size_t count = input.size() / 2;
  std::vector<std::uint8_t> block(adp::data_block_size(count));
  adp::EncodeOptions options;
  options.threads = threads;
  for (auto _ : state) {
    adp::encode_pcm(input, block, options);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void BM_FastSearchOneThread(benchmark::State& state) { encode_with_threads(state, pcm(), 1); }

void encode_with_all_threads(benchmark::State& state, const std::vector<std::uint8_t>& input) {
  // The count depends on the number of samples as well as on the processors, so the five minutes
  // and the hour may run on different numbers of threads; the counter shows which was used.
  const unsigned threads = adp::encoder_threads(input.size() / 2, platform::usable_processors());
  state.counters["threads"] = threads;
  encode_with_threads(state, input, threads);
}

void BM_FastSearchAllThreads(benchmark::State& state) { encode_with_all_threads(state, pcm()); }
void BM_HourEncodeAllThreads(benchmark::State& state) { encode_with_all_threads(state, hour_pcm()); }

// Prepares the decoders' input and is not timed itself.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> block(adp::data_block_size(input.size() / 2));
  adp::EncodeOptions options;
  options.threads = platform::usable_processors();
  adp::encode_pcm(input, block, options);
  return block;
}

// The first call sets off the whole chain: samples, their PCM bytes, then the block. It has to
// come before a timed loop, as it does in the callers here.
const std::vector<std::uint8_t>& encoded() {
  static const std::vector<std::uint8_t> block = encode(pcm());
  return block;
}

const std::vector<std::uint8_t>& hour_encoded() {
  static const std::vector<std::uint8_t> block = encode(hour_pcm());
  return block;
}

// The room for the output is worked out from the block's size, and the rate counts those samples.
// The buffer is reused from one iteration to the next.
void decode_with_threads(benchmark::State& state, const std::vector<std::uint8_t>& block, unsigned threads) {
  std::vector<std::int16_t> samples(adp::mono_sample_count(block.size()));
  for (auto _ : state) {
    adp::decode_mono(block, samples, threads);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
}

void BM_DecodeOneThread(benchmark::State& state) { decode_with_threads(state, encoded(), 1); }

// The decoder is handed the processor count as it is, where the encoder's goes through
// encoder_threads first.
void decode_with_all_threads(benchmark::State& state, const std::vector<std::uint8_t>& block) {
  const unsigned threads = platform::usable_processors();
  state.counters["threads"] = threads;
  decode_with_threads(state, block, threads);
}

void BM_DecodeAllThreads(benchmark::State& state) { decode_with_all_threads(state, encoded()); }
void BM_HourDecodeAllThreads(benchmark::State& state) { decode_with_all_threads(state, hour_encoded()); }

void BM_DecodeStep(benchmark::State& state) {
  const auto& block = encoded();
  for (auto _ : state) {
    // Each iteration starts again from the same state, so that all of them do the same work.
    adp::CodecState decoder{0, 0};
    // Adding up the predictors gives each step's result a use, so the compiler cannot drop the
    // decoding. The sum is 64-bit because over 6,615,000 samples an average predictor of 325 would
    // already overflow 32 bits.
    std::int64_t sum = 0;
    for (std::uint8_t byte : block) {
      // A byte holds two codes, the high half first: 0xA3 is decoded as 10, then 3. Each step
      // needs the state the one before it left, so the order matters.
      decoder = adp::decode_step(decoder, byte >> 4);
      sum += decoder.predictor;
      decoder = adp::decode_step(decoder, byte & 15);
      sum += decoder.predictor;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * block.size()));
}

BENCHMARK(BM_ExhaustiveReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastSearchOneThread)->Unit(benchmark::kMillisecond);
// Real time is used where several threads work: by default the library goes by the main thread's
// CPU time, which leaves out what the other threads do and would make the rate look too high.
BENCHMARK(BM_FastSearchAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HourEncodeAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HourDecodeAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
