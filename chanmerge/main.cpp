// chanmerge: turns the stereo ADP file "2.adp" in the current directory into
// the mono ADP file 2m.ADP, without decoding: each instant's two codes are
// replaced by their mean. Arguments are ignored.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "adp/adp.hpp"
#include "mono.hpp"
#include "platform/console.hpp"
#include "platform/input_file.hpp"
#include "platform/output_file.hpp"
#include "platform/memory.hpp"

namespace {

// Every failure is told the same way, then waits for a key so that a console
// opened just for this program stays readable.
[[noreturn]] void fail(const char* what, const std::string& name) {
  std::printf("%s%s\n", what, name.c_str());
  std::printf("\n");
  std::fflush(stdout);
  platform::wait_for_key();
  std::exit(1);
}

// The texts for each way a file operation can fail, in one place: the input
// is read, the output written.
void check(const platform::Status& status, const std::string& input, const std::string& output) {
  using Kind = platform::Status::Kind;
  switch (status.kind) {
    case Kind::ok: return;
    case Kind::cannot_open:
    case Kind::not_a_regular_file: fail("Error opening ", input);
    case Kind::read_error:
    case Kind::ended_early: fail("Error reading ", input);
    case Kind::cannot_create: fail("Error creating ", output);
    case Kind::write_error: fail("Error writing ", output);
  }
}

}  // namespace

int main() {
  platform::report_write_signals_as_errors();
  std::printf("\nKESTRUN STEREO ADP->MONO ADP by Quillfen\n");
  const std::string input_name = "2.adp";
  const std::string output_name = input_name.substr(0, input_name.size() - 4) + "m.ADP";

  platform::InputFile input;
  check(input.open(input_name), input_name, output_name);
  const platform::Result<std::uint64_t> length = input.length();
  check(length.status, input_name, output_name);
  const std::uint64_t available = length.value > adp::header_size ? length.value - adp::header_size : 0;
  if (available / 2 > adp::max_data_length) fail("Error: data too large for ", output_name);
  platform::Bytes data = platform::allocate_bytes(available);
  if (!data) fail("Error allocating memory for ", input_name);
  // The header is skipped unread; a short read is used as it is.
  const platform::Result<std::uint64_t> read = input.read_some(adp::header_size, data.get(), available);
  check(read.status, input_name, output_name);
  input.close();

  const std::uint64_t mono_size = merge_to_mono(data.get(), read.value);

  check(platform::write_output(output_name,
                               [&](platform::OutputFile& file) {
                                 const auto header = adp::header_bytes(static_cast<std::uint32_t>(mono_size));
                                 file.write(header.data(), header.size());
                                 file.write(data.get(), mono_size);
                               }),
        input_name, output_name);
  return 0;
}
