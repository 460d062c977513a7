// chanmerge: turns the stereo ADP file "2.adp" in the current directory into
// the mono ADP file 2m.ADP, without decoding: each instant's two codes are
// replaced by their mean. Arguments are ignored.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mono.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/memory.hpp"

namespace {

constexpr std::uint64_t max_data_length = 0xFFFFFFFFu;

// Every failure is told the same way, then waits for a key so that a console
// opened just for this program stays readable.
[[noreturn]] void fail(const char* what, const std::string& name) {
  std::printf("%s%s\n", what, name.c_str());
  std::printf("\n");
  std::fflush(stdout);
  platform::wait_for_key();
  std::exit(1);
}

}  // namespace

int main() {
  platform::report_write_signals_as_errors();
  std::printf("\nKESTRUN STEREO ADP->MONO ADP by Quillfen\n");
  const std::string input_name = "2.adp";
  const std::string output_name = input_name.substr(0, input_name.size() - 4) + "m.ADP";

  std::FILE* input = platform::open_input(input_name.c_str());
  if (input == nullptr) fail("Error opening ", input_name);
  const std::optional<std::uint64_t> length = platform::file_length(input);
  if (!length) fail("Error reading ", input_name);
  const std::uint64_t available = *length > adp_header_size ? *length - adp_header_size : 0;
  if (available / 2 > max_data_length) fail("Error: data too large for ", output_name);
  platform::Bytes data = platform::allocate_bytes(available);
  if (!data) fail("Error allocating memory for ", input_name);
  std::uint64_t read = 0;
  if (available > 0) {
    if (!platform::seek_to(input, adp_header_size)) fail("Error reading ", input_name);
    read = std::fread(data.get(), 1, available, input);
    // A short read is used as it is; only a failing read is an error.
    if (std::ferror(input)) fail("Error reading ", input_name);
  }
  std::fclose(input);

  const std::uint64_t mono_size = merge_to_mono(data.get(), read);

  const auto written = platform::write_output(output_name, [&](platform::OutputFile& file) {
    write_mono_header(mono_size, file.stream());
    file.write(data.get(), mono_size);
  });
  switch (written.kind) {
    case platform::OutputResult::Kind::create_failed:
      fail("Error creating ", output_name);
    case platform::OutputResult::Kind::write_failed:
      fail("Error writing ", output_name);
    case platform::OutputResult::Kind::ok:
      break;
  }
  return 0;
}
