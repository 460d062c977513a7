// Writing an output file so that nothing is destroyed and nothing is left
// behind. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/input_file.hpp"
#include "platform/status.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace platform {

// An output file, written one of two ways:
// - A regular file, or a name that does not exist yet, is written under a
//   temporary name in the destination's directory and renamed over the
//   destination by commit(), so that the destination only ever holds the
//   old file or the complete new one. A replaced file's permissions (and
//   owner and group, where the process may set them) carry over; other hard
//   links to it keep the old contents, as after rsync or git. The temporary
//   file is removed if the output is not committed, and also if the process
//   is interrupted. Where no temporary file can be made, the output is
//   refused: a file is never written in place.
// - A FIFO, the null device and a descriptor the shell opened (/dev/stdout,
//   /dev/fd/N) are written as they are. Any other device is refused.
// Writing through a symbolic link replaces the file it points to; a
// dangling link, a directory or a missing directory cannot be created.
// What to do where the destination is an existing regular file: replace it
// (the three game programs, adptool --force), or keep it and fail with
// cannot_create and std::errc::file_exists (adptool), also when the file
// appears while the new one is written.
enum class Existing { replace, keep };

// What every temporary name holds, and nothing a user names by accident.
inline constexpr const char* temporary_infix = ".adp-tools-partial-";

class OutputFile {
 public:
  explicit OutputFile(std::string destination, Existing existing = Existing::replace);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  Status open();
  // Writes `size` bytes (in 1 MiB pieces: on Linux, ext4, a single write of
  // tens of megabytes often took two to five times as long); after the first
  // failure every write fails, and commit() reports that failure.
  bool write(const void* data, std::uint64_t size);
  // Flushes and closes the file, and puts it in place.
  Status commit();
  // The time of last change the file gets (a regular file's only), instead
  // of the moment it is written: adptool's mark of what it made from what.
  void set_modified_time(const FileTime& time) { modified_time_ = time; }

  // The first bytes of a temporary file, until commit() puts the file's own
  // first bytes over them: a file under a temporary name that still starts
  // so was left by a run of these programs that never finished it.
  static constexpr std::size_t mark_size = 16;

 private:
  Status open_as_it_is(int descriptor_or_minus_one);
#ifdef _WIN32
  Status open_temporary(bool exists);
#else
  Status open_temporary(bool exists, const struct stat& old);
#endif
  bool write_stream(const std::uint8_t* bytes, std::uint64_t size);
  void put_head_in_place();
  Status put_in_place();
  void remove_temporary();
  void discard();

  std::string destination_;
  Existing existing_;
  std::string temporary_;  // empty when writing the destination as it is
#ifndef _WIN32
  // Below an anchored output tree, the destination's folder as it was
  // entered, and the names in it; elsewhere the current folder's, and the
  // paths.
  int folder_ = -1;
  std::string name_, temporary_name_;
  int at() const;
#endif
  int interrupt_ticket_ = -1;
  std::FILE* stream_ = nullptr;
  std::error_code write_error_;
  // A temporary file's first bytes, held back while the mark stands there.
  std::uint8_t head_[mark_size] = {};
  std::uint64_t written_ = 0;
  std::optional<FileTime> modified_time_;
};

// Writes a whole output file: `fill` writes the contents to the OutputFile
// it is given and returns false when a write failed.
template <class Fill>
Status write_output(std::string destination, Fill fill, Existing existing = Existing::replace) {
  OutputFile output(std::move(destination), existing);
  if (Status opened = output.open(); !opened.ok()) return opened;
  fill(output);
  return output.commit();
}

// The folder a batch writes its tree of outputs into, made and opened once;
// below it every folder is made and entered from the one above without
// following a link, so that a folder swapped for a link while the batch
// runs sends nothing outside the tree (on Windows, by path).
void anchor_output_tree(const std::string& root);
// Makes the folders of an output's path: below the anchored tree as above,
// elsewhere as make_folders does.
Status make_output_folders(const std::string& folder);

// A committed file's contents reach the disk before it takes the
// destination's name, and the folder's new entry right after, so that a
// crash or a power cut leaves the old file or the whole new one. A batch of
// many files puts the folders' entries on the disk once, at its end: after
// sync_folders_at_the_end(), commits leave that to sync_pending_folders().
void sync_folders_at_the_end();
void sync_pending_folders();

// A write to a closed pipe or past a file-size limit fails with an error
// instead of ending the process (SIGPIPE, SIGXFSZ), so that the programs
// can report it and clean up. Called first in main: standard output may be
// such a pipe.
void report_write_signals_as_errors();

}  // namespace platform
