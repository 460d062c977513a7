// The encoder core in samples per second: the exhaustive reference, the fast
// search on one thread, and the threaded encoder; the decoder step alone,
// and the decoder as adp2wav runs it, on one thread and on all.
// The input is five minutes of the generated speech-like signal.
#include <benchmark/benchmark.h>

#include <vector>

#include "adp/encode_reference.hpp"
#include "adp/decoder.hpp"
#include "adp/encoder.hpp"
#include "adp/reconstruct.hpp"
#include "platform/processors.hpp"
#include "signals.hpp"

namespace {

constexpr std::size_t sample_count = 22050 * 300;  // five minutes of audio

const std::vector<std::int16_t>& samples() {
  static const std::vector<std::int16_t> speech = signals::generate(signals::Kind::speech, sample_count, 1);
  return speech;
}

const std::vector<std::uint8_t>& pcm() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out;
    for (std::int16_t s : samples()) {
      out.push_back(static_cast<std::uint8_t>(s & 0xFF));
      out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return out;
  }();
  return bytes;
}

void BM_ExhaustiveReference(benchmark::State& state) {
  const auto& input = samples();
  for (auto _ : state) benchmark::DoNotOptimize(adp::encode_samples(input));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sample_count));
}

void encode_with_threads(benchmark::State& state, unsigned threads) {
  const auto& input = pcm();
  std::vector<std::uint8_t> block(adp::data_block_size(sample_count));
  adp::EncodeOptions options;
  options.threads = threads;
  for (auto _ : state) {
    adp::encode_pcm(input, block, options);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sample_count));
}

void BM_FastSearchOneThread(benchmark::State& state) { encode_with_threads(state, 1); }

void BM_FastSearchAllThreads(benchmark::State& state) {
  const unsigned threads = adp::encoder_threads(sample_count, platform::usable_processors());
  state.counters["threads"] = threads;
  encode_with_threads(state, threads);
}

const std::vector<std::uint8_t>& encoded() {
  static const std::vector<std::uint8_t> block = [] {
    std::vector<std::uint8_t> out(adp::data_block_size(sample_count));
    adp::encode_pcm(pcm(), out, {});
    return out;
  }();
  return block;
}

void decode_with_threads(benchmark::State& state, unsigned threads) {
  const auto& block = encoded();
  std::vector<std::int16_t> samples(adp::mono_sample_count(block.size()));
  for (auto _ : state) {
    adp::decode_mono(block, samples, threads);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
}

void BM_DecodeOneThread(benchmark::State& state) { decode_with_threads(state, 1); }

void BM_DecodeAllThreads(benchmark::State& state) {
  const unsigned threads = platform::usable_processors();
  state.counters["threads"] = threads;
  decode_with_threads(state, threads);
}

void BM_DecodeStep(benchmark::State& state) {
  const auto& block = encoded();
  for (auto _ : state) {
    adp::EncoderState decoder{0, 0};
    std::int64_t sum = 0;
    for (std::uint8_t byte : block) {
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
BENCHMARK(BM_FastSearchAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
