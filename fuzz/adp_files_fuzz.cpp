// Fuzzes what adptool does with an ADP file a user names: info (text and
// JSON), decode (guessed, mono, stereo, against a reference WAV) and
// downmix. Whatever the bytes, each succeeds or fails the file with a
// reason: never a crash, a hang, a leak or a read out of bounds.
#include <cstdint>
#include <exception>
#include <string>

#include "bytes_file.hpp"
#include "decode.hpp"
#include "encode.hpp"
#include "info.hpp"
#include "require.hpp"

namespace {

template <class Work>
void run(Work work) {
  try {
    const adptool::JobOutcome outcome = work();
    require(outcome.ok || !outcome.error.empty(), "a failure has its reason");
  } catch (const std::exception& failure) {
    require(*failure.what() != '\0', "a failure has its reason");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  const BytesFile file(data + 1, size - 1);
  adptool::Job job;
  job.input = file.path();
  job.shown_input = "input";
  job.output = "/dev/null";
  job.shown_output = "/dev/null";
  job.replace = true;
  const unsigned threads = 1 + (choice & 1);
  run([&] { return adptool::info_job(job, threads, (choice & 2) != 0); });
  adptool::DecodeSettings decoding;
  decoding.stereo = (choice & 12) == 4;
  decoding.mono = (choice & 12) == 8;
  // The file itself as the original: its bytes from offset 44 as samples.
  if ((choice & 12) == 12) decoding.reference = file.path();
  run([&] { return adptool::decode_job(job, threads, decoding); });
  adptool::EncodeSettings mixing;
  mixing.fast = true;
  mixing.force_layout = (choice & 16) != 0;
  run([&] { return adptool::downmix_job(job, threads, mixing); });
  return 0;
}
