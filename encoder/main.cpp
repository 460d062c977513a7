// wavsquash: encodes a 16-bit mono PCM WAV file into a mono ADP file.
//
// The 44-byte WAV header is skipped unread; every byte after it is taken as
// sample data. The run is a fixed list of stages, each announced on
// standard output and ended by "DONE!"; the first failure ends the run with
// a message and status 1, leaving any existing output file as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "adp/encoder.hpp"
#include "adp/format.hpp"
#include "adp/wav.hpp"
#include "platform/arguments.hpp"
#include "platform/files.hpp"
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

platform::OutputResult write_adp(const char* path, std::span<const std::uint8_t> block) {
  return platform::write_output(path, [block](platform::OutputFile& file) {
    adp::write_header(static_cast<std::uint32_t>(block.size()), file.stream());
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
  std::FILE* input = platform::open_input(input_path);
  if (input == nullptr) fatal_error("Error opening input file.");
  end_stage();

  begin_stage("Copying input file to memory... ");
  const std::optional<std::uint64_t> length = platform::file_length(input);
  if (!length) fatal_error("Error reading input file.");
  if (*length < adp::wav_header_size) fatal_error("Error alocating memory.");
  const std::uint64_t pcm_size = *length - adp::wav_header_size;
  const std::uint64_t block_size = adp::data_block_size(pcm_size / 2);
  if (block_size > adp::max_data_length) {
    fatal_error("Input too large: its ADP data block would pass the 4294967295 bytes that the length field can hold.");
  }
  platform::Bytes pcm = platform::allocate_bytes(pcm_size);
  if (!pcm) fatal_error("Error alocating memory.");
  // The data block is taken now, so that the codes can be found while the
  // input is still arriving; without it the encoding stage reports the lack.
  platform::Bytes block = platform::allocate_bytes(block_size);
  const unsigned processors = platform::usable_processors();
  adp::EncodeOptions options;
  options.threads = adp::encoder_threads(pcm_size / 2, processors);
  const bool read = block ? adp::encode_pcm({pcm.get(), pcm_size}, {block.get(), block_size}, options,
                                            [&](std::size_t offset, std::size_t size) {
                                              return platform::read_at(input, adp::wav_header_size + offset,
                                                                       pcm.get() + offset, size, 1) == size;
                                            })
                          : platform::read_at(input, adp::wav_header_size, pcm.get(), pcm_size, processors) == pcm_size;
  if (!read) fatal_error("Error reading input file.");
  std::fclose(input);
  end_stage();

  begin_stage("Encoding... ");
  if (!block) fatal_error("Error allocating memory.");
  pcm.reset();
  end_stage();

  begin_stage("Creating output file... ");
  end_stage();

  begin_stage("Writing output file... ");
  switch (write_adp(output_path, {block.get(), block_size}).kind) {
    case platform::OutputResult::Kind::create_failed:
      fatal_error("Error creating output file.");
    case platform::OutputResult::Kind::write_failed:
      fatal_error("Error writing in output file.");
    case platform::OutputResult::Kind::ok:
      break;
  }
  end_stage();

  std::printf("\nFinished! %llu bytes written.\n",
              static_cast<unsigned long long>(block_size + adp::header_size));
  return 0;
}
