#include "sound_file.hpp"
#include "streamed_wav.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>

#ifdef __linux__
#include <fcntl.h>
#endif

#include "platform/input_file.hpp"
#include "platform/wide.hpp"

namespace audio {

namespace {

// The frames a file cut short declares. libsndfile reads a WAV or AIFF
// file's frames from the bytes present and notes the data chunk's declared
// size in its log: "data : 3528000 (should be 1800000)". Else `present`.
std::uint64_t declared_frames(SNDFILE* file, std::uint64_t present) {
  char log[8192] = "";
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  for (const char* chunk : {"\ndata : ", "\n SSND : ", "\nSSND : "}) {
    const char* at = std::strstr(log, chunk);
    unsigned long long declared = 0, there = 0;
    if (at != nullptr && std::sscanf(at + std::strlen(chunk), "%llu (should be %llu)", &declared, &there) == 2 &&
        there > 0 && declared > there) {
      return static_cast<std::uint64_t>(static_cast<double>(present) * static_cast<double>(declared) / there);
    }
  }
  return present;
}

std::string format_name(int format) {
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
  return info.name;
}

}  // namespace

namespace {

constexpr const char* no_rate_or_channels = "the file gives no channels or no sample rate";

}  // namespace

SoundFile::SoundFile(const std::string& path) {
  // A FIFO, a device or a folder named as an input is refused at once: the
  // library would wait for a writer, or read forever.
  // "-" is standard input: a stream, read as it comes.
  bool copied = false;
  const platform::Result<int> descriptor =
      path == "-" ? platform::open_standard_input(copied) : platform::open_regular_file(path);
  if (!descriptor.ok()) {
    const bool terminal = path == "-" && descriptor.status.error == std::errc::inappropriate_io_control_operation;
    throw LoadError(terminal ? "standard input is a terminal, not a sound"
                             : platform::cannot_read_it(descriptor.status.reason()));
  }
  if (copied) mend_streamed_wav_lengths(descriptor.value);
  open(descriptor.value, path);
}

void SoundFile::open(int descriptor, [[maybe_unused]] const std::string& path) {
  const std::uint64_t size = platform::file_size(descriptor);
  SF_INFO sf_info{};
  {
    // The system's libsndfile keeps the reason a file could not be opened
    // in one place for the whole process, which every open clears: there
    // the open and the reading of its reason go one file at a time, so
    // that each failure gets its own. The one scripts/third_party.sh
    // builds keeps it for each thread, and opens go on side by side.
    static std::mutex open_mutex;
    std::unique_lock<std::mutex> lock(open_mutex, std::defer_lock);
    if (!ADPTOOLS_SAME_LIBRARIES) lock.lock();
#ifdef _WIN32
    // libsndfile closes only the handle beneath a descriptor, and the C
    // runtime's descriptor would stay taken (after about 2,000 files none
    // could be opened): a file is checked through a descriptor, then
    // opened by its name. Standard input is opened once.
    if (path != "-") {
      platform::close_descriptor(descriptor);
      file_ = sf_wchar_open(platform::widen_path(path).c_str(), SFM_READ, &sf_info);
    } else
#endif
    {
      file_ = sf_open_fd(descriptor, SFM_READ, &sf_info, SF_TRUE);  // closes it, also on a failure
      descriptor_ = descriptor;
    }
    if (file_ == nullptr) {
      // The library's own words for a header that gives a sample rate of 0
      // speak of its internals.
      const std::string reason = sf_strerror(nullptr);
      if (reason.find("SF_INFO struct incomplete") != std::string::npos) throw LoadError(no_rate_or_channels);
      throw LoadError(platform::cannot_read_it(reason));
    }
  }
  if (sf_info.channels < 1 || sf_info.samplerate < 1) {
    sf_close(file_);
    file_ = nullptr;
    throw LoadError(no_rate_or_channels);
  }
  // Outside this no sound file was ever made; a resampler would make a few
  // kilobytes of such a file into gigabytes.
  if (sf_info.samplerate < 1000 || sf_info.samplerate > 1000000) {
    sf_close(file_);
    file_ = nullptr;
    throw LoadError("gives a sample rate of " + std::to_string(sf_info.samplerate) +
                    " Hz, which no sound file has (1,000 to 1,000,000 Hz)");
  }
  info_.bytes = size;
  info_.sample_rate = sf_info.samplerate;
  info_.channels = sf_info.channels;
  // An Ogg stream cut short does not know its length (SF_COUNT_MAX).
  info_.frames = sf_info.frames > 0 && sf_info.frames != SF_COUNT_MAX ? static_cast<std::uint64_t>(sf_info.frames) : 0;
  // Through a pipe the length is not known before the end, and that is
  // no damage.
  info_.length_known = sf_info.frames != SF_COUNT_MAX || size == 0;
  if (info_.frames > 0) info_.frames = declared_frames(file_, info_.frames);
  // No format stores more than a few thousand frames in a byte (FLAC's
  // largest blocks of silence); a header that claims far more is wrong.
  constexpr std::uint64_t most_frames_per_byte = 50000;
  if (size > 0 && info_.frames / most_frames_per_byte > size) {
    sf_close(file_);
    file_ = nullptr;
    char text[160];
    std::snprintf(text, sizeof text, "declares %.0f s of sound in %llu bytes, more than a file of that size can hold",
                  static_cast<double>(info_.frames) / info_.sample_rate, static_cast<unsigned long long>(size));
    throw LoadError(text);
  }
  info_.format =
      format_name(sf_info.format & SF_FORMAT_TYPEMASK) + ", " + format_name(sf_info.format & SF_FORMAT_SUBMASK);
  sixteen_bit_pcm_ = (sf_info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  plain_sixteen_bit_pcm_ = sixteen_bit_pcm_ && (sf_info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC;
}

std::unique_ptr<SoundFile> SoundFile::another_handle() const {
#ifdef __linux__
  if (descriptor_ < 0) return nullptr;
  // A new open of the same file, not of its name: the same sound even if
  // the name now leads elsewhere.
  const int descriptor = ::open(("/proc/self/fd/" + std::to_string(descriptor_)).c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  std::unique_ptr<SoundFile> other(new SoundFile());
  try {
    other->open(descriptor, "");
  } catch (const LoadError&) {
    return nullptr;
  }
  const SourceInfo& theirs = other->info_;
  if (theirs.frames != info_.frames || theirs.sample_rate != info_.sample_rate || theirs.channels != info_.channels ||
      theirs.format != info_.format || theirs.bytes != info_.bytes) {
    return nullptr;
  }
  return other;
#else
  return nullptr;
#endif
}

void SoundFile::seek(std::uint64_t frame) {
  if (sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) < 0) throw LoadError(sf_strerror(file_));
}

SoundFile::~SoundFile() {
  if (file_ != nullptr) sf_close(file_);
}

template <class Sample, class Read>
std::uint64_t SoundFile::read_with(Sample* frames_out, std::uint64_t frames, Read read) {
  const sf_count_t got = read(file_, frames_out, static_cast<sf_count_t>(frames));
  if (got < 0 || (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR)) throw LoadError(sf_strerror(file_));
  if (static_cast<std::uint64_t>(got) < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
    throw LoadError(sf_strerror(file_));
  }
  return static_cast<std::uint64_t>(got);
}

std::uint64_t SoundFile::read(float* frames_out, std::uint64_t frames) {
  return read_with(frames_out, frames, sf_readf_float);
}

std::uint64_t SoundFile::read(std::int16_t* frames_out, std::uint64_t frames) {
  return read_with(frames_out, frames, sf_readf_short);
}

}  // namespace audio
