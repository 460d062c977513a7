// wavsquash: encodes a 16-bit mono PCM WAV file into a mono ADP file.
//
// The 44-byte WAV header is skipped unread; every byte after it is taken as
// sample data. The run is a fixed list of stages, each announced on
// standard output and ended by "DONE!"; the first failure ends the run with
// a message and status 1, leaving any existing output file as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "adp/adp.hpp"
#include "platform/arguments.hpp"
#include "platform/input_file.hpp"
#include "platform/output_file.hpp"
#include "platform/memory.hpp"
#include "platform/processors.hpp"

namespace {

constexpr char banner[] =
    "-------------------\nKestrun VEV Azodore 1.0\n-------------------\n"
    " by Quillfen for the Tarnwell project\n  based on Brannoch's code.\n\n";
constexpr char usage[] =
    " Usage:\nwavsquash.exe <input.wav> <output.adp>\n\ninput.wav is assumed being:\n"
    "PCM signed 16 bit, mono, 22050hz, with first sample starting at 0x2C.\n"
    "The program won't check if the input is correct.\n";

[[noreturn]] void fatal_error(const char* message) {
  std::printf("\n- %s\n", message);
  std::exit(1);
}

void begin_stage(const char* message) {
  std::printf("%s", message);
  std::fflush(stdout);  // so the stage shows while it runs
}

void end_stage() { std::printf("DONE!\n"); }

// The texts for each way a file operation can fail, in one place.
const char* failure_text(platform::Status::Kind kind) {
  using Kind = platform::Status::Kind;
  switch (kind) {
    case Kind::cannot_open:
    case Kind::not_a_regular_file: return "Error opening input file.";
    case Kind::read_error:
    case Kind::ended_early: return "Error reading input file.";
    case Kind::cannot_create: return "Error creating output file.";
    case Kind::write_error: return "Error writing in output file.";
    case Kind::ok: break;
  }
  return "";
}

void check(const platform::Status& status) {
  if (!status.ok()) fatal_error(failure_text(status.kind));
}

// Reads the samples after the header into `pcm` and, when there is a data
// block to fill, encodes them into it while they arrive: each thread reads
// the pieces it needs just before encoding them.
platform::Status read_and_encode(const platform::InputFile& input, std::span<std::uint8_t> pcm,
                                 std::span<std::uint8_t> block, unsigned processors) {
  if (block.data() == nullptr) return input.read_exact(adp::wav_header_size, pcm.data(), pcm.size(), processors);
  adp::EncodeOptions options;
  options.threads = adp::encoder_threads(pcm.size() / 2, processors);
  platform::Status failed;
  std::mutex failure;
  const bool read = adp::encode_pcm(pcm, block, options, [&](std::size_t offset, std::size_t size) {
    const platform::Status status = input.read_exact(adp::wav_header_size + offset, pcm.data() + offset, size);
    if (!status.ok()) {
      const std::lock_guard<std::mutex> lock(failure);
      failed = status;
    }
    return status.ok();
  });
  return read ? platform::Status{} : failed;
}

platform::Status write_adp(const char* path, std::span<const std::uint8_t> block) {
  return platform::write_output(path, [block](platform::OutputFile& file) {
    const auto header = adp::header_bytes(static_cast<std::uint32_t>(block.size()));
    file.write(header.data(), header.size());
    file.write(block.data(), block.size());
  });
}

}  // namespace

int main(int argc, char** argv) {
  // The stage texts are progress: a closed standard output must not stop
  // the file from being written.
  platform::report_write_signals_as_errors();
  std::printf("%s", banner);
  const std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
  if (arguments.size() != 2) {
    std::printf("%s", usage);
    return 0;
  }
  const char* input_path = arguments[0].c_str();
  const char* output_path = arguments[1].c_str();

  begin_stage("Opening input file... ");
  platform::InputFile input;
  check(input.open(input_path));
  end_stage();

  begin_stage("Copying input file to memory... ");
  const platform::Result<std::uint64_t> length = input.length();
  check(length.status);
  if (length.value < adp::wav_header_size) fatal_error("Error alocating memory.");
  const std::uint64_t pcm_size = length.value - adp::wav_header_size;
  const std::uint64_t block_size = adp::data_block_size(pcm_size / 2);
  if (block_size > adp::max_data_length) {
    fatal_error("Input too large: its ADP data block would pass the 4294967295 bytes that the length field can hold.");
  }
  platform::Bytes pcm = platform::allocate_bytes(pcm_size);
  if (!pcm) fatal_error("Error alocating memory.");
  // The data block is taken now, so that the codes can be found while the
  // input is still arriving; without it the encoding stage reports the lack.
  platform::Bytes block = platform::allocate_bytes(block_size);
  check(read_and_encode(input, {pcm.get(), pcm_size}, {block.get(), block ? block_size : 0},
                        platform::usable_processors()));
  input.close();
  end_stage();

  // The encoding, and the packing that the next stage names, happened while
  // the input was read; the stages and their texts stay as scripts know them.
  begin_stage("Encoding... ");
  if (!block) fatal_error("Error allocating memory.");
  pcm.reset();
  end_stage();

  begin_stage("Creating output file... ");
  end_stage();

  begin_stage("Writing output file... ");
  check(write_adp(output_path, {block.get(), block_size}));
  end_stage();

  std::printf("\nFinished! %llu bytes written.\n", static_cast<unsigned long long>(block_size + adp::header_size));
  return 0;
}
