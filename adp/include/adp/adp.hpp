// ADP: the game's 4-bit ADPCM sound files, read, written, encoded and
// decoded. The one header a program includes.
//
// The file. A 16-byte header, then the data block, which runs to the end of
// the file:
//
//   offset 0, 4 bytes   data length: bytes in the data block, unsigned,
//                       least significant byte first
//   offset 4, 12 bytes  zero
//   offset 16           data block
//
// The header says nothing of the rate (the game plays 22050 samples or
// stereo frames a second) or of the channels (guess_layout reads them from
// the codes).
//
// The codes. A mono data byte holds two consecutive 4-bit codes, the earlier
// in bits 7..4 and the later in bits 3..0. A stereo data byte holds one
// instant: the first channel's code in bits 7..4, the second's in bits 3..0,
// each channel decoded with a state of its own.
//
// The decoding rule. A decoder's state is a predictor (a 16-bit sample) and
// a step index (0..88, into the IMA ADPCM step table, 7 to 32767). Of a
// code, bit 3 is the sign and bits 2..0 the magnitude m: with the step s,
// the code moves the predictor by sign * (m * s) / 16, rounded down (there is
// no rounding term, so the largest magnitude moves it by 7/16 of a step),
// clamped to the 16-bit range; the step index then moves by the IMA index
// table's entry for the code, clamped to 0..88. The new predictor is the
// code's sample.
//
// The start. The file stores no starting state: decoding starts from
// predictor 0 and step index 0, and that starting predictor is sample 0, so
// that a block of B bytes decodes to 2B + 1 mono samples (or B + 1 stereo
// frames) and sample k lines up with sample k of the WAV file that was
// encoded. Encoding from that same start state (encode_from_start) is what
// makes the game play exactly the track that was scored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace adp {

inline constexpr std::size_t header_size = 16;
inline constexpr std::uint32_t sample_rate = 22050;
// The largest data block the 32-bit length field can describe.
inline constexpr std::uint64_t max_data_length = 0xFFFFFFFFu;
inline constexpr std::int32_t sample_min = -32768;
inline constexpr std::int32_t sample_max = 32767;
inline constexpr int max_step_index = 88;

struct CodecState;
struct StereoState;
class Comparison;
struct Encoding;
enum class SearchLevel;
struct EncodeOptions;
struct EncodeStats;
struct LayoutGuess;
struct SegmentPlan;  // the core's own
// Handed the block, on the calling thread, once its bytes are final and
// before its figures are made: at the greedy level these take a decoding of
// their own, made meanwhile on other threads. What it throws comes out of
// the encoding once they are done.
using BlockReady = std::function<void(std::span<const std::uint8_t> block)>;

// ---- The entry points -------------------------------------------------

// The header for a data block of `data_length` bytes (header-only, so that
// chanmerge, which links no code of this library, writes it too), and the
// length a header states.
inline constexpr std::array<std::uint8_t, header_size> header_bytes(std::uint32_t data_length);
inline std::uint32_t length_field(const std::uint8_t* header);
// Whether bytes 4 to 15 of a header are zero, as every ADP file has them.
bool zero_fill(const std::uint8_t* header);
// Which other format's file this is ("a WAV", "an Ogg", ...), by its first
// `count` bytes (at least the header's); nullptr for an ADP file.
const char* other_format(const std::uint8_t* header, std::size_t count);
// Throws std::length_error ("too long for the ADP length field") past it.
void check_data_length(std::uint64_t bytes);

// A data byte from its two codes, and its codes again: the one place that
// lays a byte out. put_code sets code j of a mono block, keeping the other.
inline constexpr std::uint8_t code_byte(unsigned high, unsigned low);
inline constexpr unsigned high_code(unsigned byte);
inline constexpr unsigned low_code(unsigned byte);
inline void put_code(std::span<std::uint8_t> block, std::size_t j, unsigned code);

// Sizes: the data bytes from `sample_count` samples (sample 0 gives no code,
// an odd last code is dropped), and what `data_bytes` decode to.
inline constexpr std::uint64_t data_block_size(std::uint64_t sample_count);
inline constexpr std::uint64_t mono_sample_count(std::uint64_t data_bytes);   // 2B + 1
inline constexpr std::uint64_t stereo_frame_count(std::uint64_t data_bytes);  // B + 1

// Encoding a signal for the game, from its start state, at any level (the
// greedy choice, or the quality search), on up to `threads` threads; the
// bytes are the same on any number. Throws std::length_error past the
// length field. `block_ready` (see BlockReady) may write the block out
// while its figures are made.
Encoding encode_from_start(std::span<const std::int16_t> samples, SearchLevel level, unsigned threads,
                           const std::function<void(std::size_t done, std::size_t total)>& progress = {},
                           const BlockReady& block_ready = {});
// A stereo block, `high`'s codes in the high nibbles: each channel encoded as
// a mono signal of its own.
std::vector<std::uint8_t> encode_stereo_from_start(std::span<const std::int16_t> high,
                                                   std::span<const std::int16_t> low, SearchLevel level,
                                                   unsigned threads);
// The game's own encoder, as wavsquash runs it: little-endian PCM bytes, the
// predictor seeded with sample 0, the greedy choice (details below).
EncodeStats encode_pcm(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> block, const EncodeOptions& options);

// Decoding, whole or a piece at a time (see below); the samples are the
// same on any number of threads.
using SamplesReady = std::function<void(std::uint64_t end)>;
void decode_mono(std::span<const std::uint8_t> block, std::span<std::int16_t> samples, unsigned threads = 1,
                 const SamplesReady& ready = {});
void decode_stereo(std::span<const std::uint8_t> block, std::span<std::int16_t> frames, unsigned threads = 1,
                   const SamplesReady& ready = {});

// What a block decodes to from the start state, against the signal it was
// encoded from (a stereo block against the channels of its high and low
// nibbles).
Comparison compare_from_start(std::span<const std::uint8_t> block, std::span<const std::int16_t> signal,
                              unsigned threads = 1);
std::array<Comparison, 2> compare_stereo_from_start(std::span<const std::uint8_t> block,
                                                    std::span<const std::int16_t> high,
                                                    std::span<const std::int16_t> low);

// Mono or stereo, from a whole block and both its decodings (LayoutEvidence
// below takes them a piece at a time).
LayoutGuess guess_layout(std::span<const std::uint8_t> block, std::span<const std::int16_t> as_mono,
                         std::span<const std::int16_t> as_stereo);

// The canonical 44-byte header of a 22050 Hz 16-bit PCM WAV file of `frames`
// frames of `channels` samples, as adp2wav writes it.
std::array<std::uint8_t, 44> wav_header(std::uint16_t channels, std::uint64_t frames);

// ---- The header, byte by byte -----------------------------------------

inline constexpr std::array<std::uint8_t, header_size> header_bytes(std::uint32_t data_length) {
  std::array<std::uint8_t, header_size> header{};
  for (std::size_t i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>((data_length >> (8 * i)) & 0xFF);
  return header;
}

inline std::uint32_t length_field(const std::uint8_t* header) {
  return header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
}

inline constexpr std::uint8_t code_byte(unsigned high, unsigned low) {
  return static_cast<std::uint8_t>((high << 4) | low);
}
inline constexpr unsigned high_code(unsigned byte) { return (byte >> 4) & 15; }
inline constexpr unsigned low_code(unsigned byte) { return byte & 15; }

inline void put_code(std::span<std::uint8_t> block, std::size_t j, unsigned code) {
  std::uint8_t& byte = block[j / 2];
  byte = j % 2 == 0 ? code_byte(code, low_code(byte)) : code_byte(high_code(byte), code);
}

inline constexpr std::uint64_t data_block_size(std::uint64_t sample_count) {
  return sample_count == 0 ? 0 : (sample_count - 1) / 2;
}
inline constexpr std::uint64_t mono_sample_count(std::uint64_t data_bytes) { return 2 * data_bytes + 1; }
inline constexpr std::uint64_t stereo_frame_count(std::uint64_t data_bytes) { return data_bytes + 1; }

// ---- Decoding a piece at a time ---------------------------------------

struct CodecState {
  std::int32_t predictor = 0;   // always within sample_min..sample_max
  std::int32_t step_index = 0;  // always within 0..max_step_index
  friend bool operator==(const CodecState&, const CodecState&) = default;
};

// Each channel's state, the high nibble's first.
struct StereoState {
  CodecState first, second;
};

// `ready` is told, in increasing order and from one thread at a time, that
// the samples before `end` are final, so that a caller can write them out
// while the rest are decoded; it must not throw. decode_stereo calls it once,
// at the end, counting two samples a frame.
//
// The same a piece of a longer block at a time, so that a long file need not
// be held whole: 2 * block.size() samples (mono: the sample after each code;
// stereo: the frame after each byte), on from `state`; returns the state
// after the last code.
CodecState decode_mono_continued(std::span<const std::uint8_t> block, std::span<std::int16_t> samples, CodecState state,
                                 unsigned threads = 1, const SamplesReady& ready = {});
StereoState decode_stereo_continued(std::span<const std::uint8_t> block, std::span<std::int16_t> frames,
                                    StereoState state, unsigned threads = 1);

// The WAV side: a RIFF size field holds the data size plus 36, and samples
// are written little-endian (put in that order in place; nothing to do on a
// little-endian host).
inline constexpr std::uint64_t wav_header_size = 44;
inline constexpr std::uint64_t max_wav_data_size = 0xFFFFFFFFull - 36;
void to_little_endian(std::span<std::int16_t> samples);

// ---- Comparing --------------------------------------------------------

// How close decoded sound is to the original: the signal-to-noise ratio over
// the samples both have, and the peak error. In whole numbers, so the same
// whatever the pieces and their order.
class Comparison {
 public:
  // The next samples of both, in order; `original` as 16-bit values or as
  // little-endian bytes, two a sample.
  void add(std::span<const std::int16_t> original, std::span<const std::int16_t> decoded);
  void add_little_endian(const std::uint8_t* original, std::span<const std::int16_t> decoded);
  // Another comparison's samples, as if they had been added here.
  void add(const Comparison& other);
  // What the mono `block` decodes to from `state`, a piece at a time (each
  // decoded on up to `threads` threads), code j's sample against
  // original[j]; returns the state after the last code.
  CodecState add_decoding(std::span<const std::uint8_t> block, std::span<const std::int16_t> original, CodecState state,
                          unsigned threads = 1);

  std::uint64_t samples() const { return samples_; }
  int peak_error() const { return peak_error_; }
  std::uint64_t squared_error() const { return noise_; }
  // 10 log10(signal / noise), with one decimal: "inf" without error, "-inf"
  // for error over silence.
  std::string snr_text() const;
  double snr_db() const;

 private:
  template <class Original>
  void accumulate(Original original, std::span<const std::int16_t> decoded);

  std::uint64_t samples_ = 0;
  // Each square is below 2^32, so these hold over four billion samples,
  // more than a WAV file can.
  std::uint64_t signal_ = 0;  // sum of squared original samples
  std::uint64_t noise_ = 0;   // sum of squared differences
  int peak_error_ = 0;
};

// ---- Encoding ---------------------------------------------------------

// The levels, by the names adptool's flags, the browser page and the
// benchmarks give them.
enum class SearchLevel {
  fast,    // the exact greedy choice, as wavsquash makes it (--fast)
  normal,  // the default: a beam of four states
  best,    // a beam of twelve states, exhaustive over the first four codes (--best)
  // a beam of eight states scoring each path by its error weighted by the
  // signal's own spectrum, so that the noise follows the spectrum: less of it
  // where the signal does not cover it, at a lower plain SNR (--shaped)
  shaped,
};
std::string_view level_name(SearchLevel level);
std::optional<SearchLevel> level_named(std::string_view name);

struct Encoding {
  std::vector<std::uint8_t> block;
  Comparison decoded;  // what the block decodes to against the signal, as compare_from_start gives it
};

// The game's encoder (encode_pcm) runs on several threads with the bytes of
// one: each segment after the first is encoded from a guess of its start
// state, and then, in order, re-encoded from the true state where the guess
// was wrong, until the two runs meet.
struct EncodeOptions {
  unsigned threads = 1;
  std::size_t segment_codes = 0;        // 0: enough segments for the threads
  std::size_t warmup_codes = 4096;      // codes run from the guess before a segment
  std::size_t checkpoint_codes = 2048;  // distance between checkpoints
};

struct EncodeStats {
  std::size_t segments = 0;
  std::size_t reencoded_codes = 0;  // codes re-encoded from the true state
};

// Threads worth using for `sample_count` samples on `processors` processors:
// short inputs are not worth starting threads for.
unsigned encoder_threads(std::uint64_t sample_count, unsigned processors);

// encode_pcm with the PCM buffer still to be read: each thread reads the
// bytes [offset, offset + size) it needs through `fill` just before encoding
// them (from several threads at once, for separate ranges), so that reading
// and encoding overlap. True once the whole buffer was read; false when a
// read failed, and the block is then of no use.
using FillPcm = std::function<bool(std::size_t offset, std::size_t size)>;
bool encode_pcm(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> block, const EncodeOptions& options,
                const FillPcm& fill, EncodeStats* stats = nullptr);

// ---- The quality search, segment by segment ---------------------------

// The search over a long signal in segments: each segment is searched on
// its own, from a guess of the state at its start and from its own stretch
// of the samples only, so that it can be searched anywhere (another thread,
// another worker of the browser page); then, in order, each is joined to
// its predecessor from the true state. The plan follows the signal's length
// and the level, never where or in what order the segments were searched,
// and so do the bytes. encode_from_start runs it on threads; the page's
// workers run it through this class.

struct SearchOptions {
  SearchLevel level = SearchLevel::normal;
  unsigned threads = 1;
  // 0: by the signal's length, so that the bytes are the same on any machine
  std::size_t segment_codes = 0;
  std::size_t overlap_codes = 0;  // how far a segment's search reaches into the next one's
  // Hears (segments searched, segments in all) as each segment's search
  // ends, on the thread that searched it.
  std::function<void(std::size_t, std::size_t)> progress;
  BlockReady block_ready;
};

struct SearchStats {
  std::uint64_t squared_error = 0;   // of the decoded samples 1..2B against the signal
  std::uint64_t searched_error = 0;  // the same, by the values the search and its joins tracked
  std::size_t segments = 0;
  std::size_t segments_searched_again = 0;  // that could not be joined to their predecessor
  bool greedy_was_better = false;           // and so was written instead
  // What the block decodes to from the start state against the signal, as
  // compare_from_start gives it: the search's own decoding, not a new one.
  Comparison decoded;
};

struct SampleRange {
  std::size_t begin = 0, end = 0;
};

// What a segment's search hands to its join.
struct SegmentResult {
  std::size_t index = 0;
  CodecState start{};               // the guessed state it was searched from
  std::vector<std::uint8_t> codes;  // its own codes, two a byte as in the block
  std::vector<std::uint8_t> tail;   // its codes past its end, into the next segment, one a byte
  std::uint64_t error = 0;          // the squared error over its own codes
  std::int64_t sum = 0;             // and the sum of the errors
  // The greedy choice over the segment from the same start: where it ends
  // and its squared error.
  CodecState greedy_end{};
  std::uint64_t greedy_error = 0;
};

class SegmentedSearch {
 public:
  // A signal of `sample_count` samples, searched at `options.level` (not
  // fast) and in `options`' segments.
  SegmentedSearch(std::size_t sample_count, const SearchOptions& options);

  std::size_t segments() const { return segments_; }
  // The samples segment s's search reads.
  SampleRange reads(std::size_t s) const;
  // Segment s searched; `samples` are those of reads(s).
  SegmentResult search(std::size_t s, std::span<const std::int16_t> samples) const;

  // The next segment in order joined to the ones before it, its codes
  // written into `block` (data_block_size(samples.size()) bytes); the
  // samples are the whole signal's.
  void join(const SegmentResult& result, std::span<const std::int16_t> samples, std::span<std::uint8_t> block);
  std::size_t joined() const { return joined_; }
  // Once every segment is joined: never worse than the greedy choice (which
  // is written instead where it is better).
  SearchStats finish(std::span<const std::int16_t> samples, std::span<std::uint8_t> block);

 private:
  SegmentPlan plan() const;
  std::size_t first_code(std::size_t s) const;
  std::size_t end_code(std::size_t s) const;
  SegmentResult search_from(std::size_t s, std::span<const std::int16_t> samples, CodecState start) const;

  SearchOptions options_;
  std::size_t codes_ = 0, length_ = 0, overlap_ = 0, segments_ = 0;
  std::size_t joined_ = 0;
  std::vector<std::uint8_t> previous_tail_;  // the last joined segment's codes into the next
  CodecState truth_{};                       // the decoder's state where the next segment begins
  CodecState greedy_truth_{};                // and the greedy choice's
  std::uint64_t greedy_error_ = 0;
  SearchStats stats_;
};

// ---- The layout -------------------------------------------------------

// Whether a block is mono or stereo, which its header does not say. An
// encoder that keeps the lowest of the codes leading from one decoder state
// to the same next state (the game's encoder; every level here) never writes
// a code for which a lower one does the same (code 8, code 1 where the step
// is too small to move the predictor, ...). Read with the wrong layout, such
// redundant codes turn up within milliseconds; read the right way there are
// none. Where neither reading shows one (a file too short to tell) or both
// do (an encoder without that rule), one more sign decides: the channels of
// a stereo file that move alike (a mono sound made stereo, or one channel
// the other's negative) hold in most bytes one code twice, or a code and its
// opposite; a mono file's consecutive codes do so far less often (on real
// recordings at most 39 % of the non-zero bytes, from any start). Otherwise
// the guess is undecided. The levels of both readings (the wrong one drifts
// louder) are kept as a figure, not decided on.
enum class Layout { mono, stereo, undecided };

struct LayoutGuess {
  Layout layout = Layout::undecided;
  // Where the other reading first shows a redundant code, in samples (mono)
  // or frames (stereo) from the start; meaningless while undecided.
  std::uint64_t other_reading_fails_at = 0;
  // The level of the other reading against the one taken (mono where
  // undecided): a figure beside the guess, not what it decides on.
  double other_louder_by = 1;
  // Stereo by channels that move alike: of the non-zero bytes scanned, how
  // many hold one code twice (or a code and its opposite); 0 where the
  // codes decided.
  std::uint64_t alike_bytes = 0, nonzero_bytes = 0;
};

// The evidence a piece at a time: the block's bytes in order (only the
// first `scanned_bytes` are looked at for redundant codes), and both
// decodings for their levels.
class LayoutEvidence {
 public:
  static constexpr std::uint64_t scanned_bytes = std::uint64_t{1} << 20;
  // Channels move alike where 5 in 8 of at least 256 non-zero bytes say so.
  static constexpr std::uint64_t alike_bytes_needed = 256;

  void add_block(std::span<const std::uint8_t> bytes);
  void add_mono(std::span<const std::int16_t> samples);
  void add_stereo(std::span<const std::int16_t> samples);
  LayoutGuess guess() const;

 private:
  std::uint64_t bytes_seen_ = 0;
  CodecState mono_{0, 0}, first_{0, 0}, second_{0, 0};
  std::uint64_t mono_fails_at_ = 0, stereo_fails_at_ = 0;  // 0: not seen
  std::uint64_t nonzero_bytes_ = 0, same_bytes_ = 0, opposite_bytes_ = 0;
  double mono_energy_ = 0, stereo_energy_ = 0;
  std::uint64_t mono_samples_ = 0, stereo_samples_ = 0;
};

const char* layout_name(Layout layout);

// The guess in words, as adptool info and the browser page tell it: "mono:
// read as stereo, it shows a code no encoder writes at 0.012 s", or why it
// is undecided, with the levels' figure.
std::string layout_text(const LayoutGuess& guess);

}  // namespace adp
