/*
 * Reads an ADP file in two steps: open takes the header apart and sets the data size, and the
 * other methods work from those fields, so it has to succeed first. The data block is sized from
 * the file's length, not from the header's length field. Its pieces pass through two buffers in
 * turn, one filling while the other is consumed.
 */
#include "adp_input.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <new>

#include "adp/adp.hpp"
#include "platform/memory.hpp"

namespace decoding {

AdpInput::Problem AdpInput::open(const std::string& path) {
  status_ = path == "-" ? file_.open_standard_input() : file_.open(path);
  if (!status_.ok()) return Problem::cannot_read;
  const platform::Result<std::uint64_t> length = file_.length();
  status_ = length.status;
  if (!status_.ok()) return Problem::cannot_read;
  // Keeps the subtraction below from wrapping around; status_ stays ok here, so only the returned
  // Problem tells of it.
  if (length.value < adp::header_size) return Problem::too_short;
  std::uint8_t start[64];
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length.value, sizeof start));
  status_ = file_.read_exact(0, start, count);
  if (!status_.ok()) return Problem::cannot_read;
  data_size_ = length.value - adp::header_size;
  length_field_ = adp::length_field(start);
  zero_fill_ = adp::zero_fill(start);
  other_format_ = adp::other_format(start, count);
  return Problem::none;
}

platform::Status AdpInput::read_start(std::span<std::uint8_t> bytes) {
  // When the block is shorter than `bytes`, the rest of `bytes` is left untouched and the status
  // does not say so.
  return file_.read_exact(adp::header_size, bytes.data(), std::min<std::uint64_t>(bytes.size(), data_size_));
}

bool AdpInput::for_each_piece(unsigned threads, const Piece& each, std::uint64_t bytes_a_piece) {
  // Two buffers: the next piece is read while `each` works on this one.
  if (data_size_ == 0) return true;
  // At least 1, so that the offset advances; 20 data bytes in pieces of 8 come at offsets 0, 8 and
  // 16, the last 4 long.
  const auto size = static_cast<std::size_t>(std::min(std::max<std::uint64_t>(bytes_a_piece, 1), data_size_));
  // Not zeroed first: each is written whole before it is read.
  const platform::Bytes pieces[2] = {platform::allocate_bytes(size), platform::allocate_bytes(size)};
  if (!pieces[0] || !pieces[1]) throw std::bad_alloc();
  const auto read = [&](std::uint64_t offset, std::uint8_t* piece) {
    const std::uint64_t length = std::min<std::uint64_t>(size, data_size_ - offset);
    return file_.read_exact(adp::header_size + offset, piece, length, threads);
  };
  status_ = read(0, pieces[0].get());
  for (std::uint64_t offset = 0, k = 0; status_.ok() && offset < data_size_; offset += size, ++k) {
    const std::uint64_t next = offset + size;
    // If `each` throws, this future's destructor waits for the read, so the buffers outlive it.
    std::future<platform::Status> ahead;
    if (next < data_size_) {
      try {
        ahead = std::async(std::launch::async, read, next, pieces[(k + 1) % 2].get());
      } catch (const std::exception&) {
        // no thread to be had: read after this piece instead
      }
    }
    const std::uint64_t length = std::min<std::uint64_t>(size, data_size_ - offset);
    each(offset, {pieces[k % 2].get(), static_cast<std::size_t>(length)});
    // Waits before the buffers swap roles; a failed read ends the loop after `each` has had the
    // pieces before it.
    if (next < data_size_) status_ = ahead.valid() ? ahead.get() : read(next, pieces[(k + 1) % 2].get());
  }
  return status_.ok();
}

std::vector<std::string> AdpInput::header_warnings(const std::string& shown, bool zero_fill_checked) const {
  std::vector<std::string> warnings;
  if (zero_fill_checked && !zero_fill_) {
    warnings.push_back("warning: bytes 4 to 15 of the header of " + shown + " are not zero, as an ADP file's are");
  }
  // The field has 32 bits, so a block over 4294967295 bytes always differs.
  if (length_field_ != data_size_) {
    warnings.push_back("warning: the header of " + shown + " gives " + std::to_string(length_field_) +
                       " data bytes but " + std::to_string(data_size_) + " follow it; decoding those");
  }
  return warnings;
}

}  // namespace decoding
