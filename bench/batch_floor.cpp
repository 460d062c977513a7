// batch_floor: the work of `adptool encode` on a folder that no encoder can
// avoid, for the batch benchmark: every sound file read, decoded, mixed to
// mono, resampled to 22050 Hz and rounded, and an output of the ADP file's
// size written, on one worker per processor, without encoding.
//
//   batch_floor <input folder> <output folder>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "encoder.hpp"
#include "adp/adp.hpp"
#include "audio/formats.hpp"
#include "audio/mono_signal.hpp"
#include "platform/output_file.hpp"
#include "platform/processors.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: batch_floor <input folder> <output folder>\n");
    return 2;
  }
  const fs::path input = argv[1], output = argv[2];
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(input)) {
    std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && !extension.empty() && audio::is_sound_extension(extension.substr(1))) {
      files.push_back(entry.path());
    }
  }
  std::atomic<std::size_t> next{0};
  std::atomic<unsigned> failed{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      try {
        const audio::MonoSignal signal = audio::load_mono(files[i].string());
        const std::vector<std::uint8_t> block(adp::data_block_size(signal.samples.size()));
        const fs::path out = output / fs::path(files[i].lexically_relative(input)).replace_extension(".adp");
        fs::create_directories(out.parent_path());
        const auto written = platform::write_output(out.string(), [&](platform::OutputFile& file) {
          const auto header = adp::header_bytes(static_cast<std::uint32_t>(block.size()));
          file.write(header.data(), header.size());
          file.write(block.data(), block.size());
        });
        if (!written.ok()) ++failed;
      } catch (const std::exception&) {
        ++failed;
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < platform::usable_processors(); ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  std::printf("%zu files, %u failed\n", files.size(), failed.load());
  return failed == 0 ? 0 : 1;
}
