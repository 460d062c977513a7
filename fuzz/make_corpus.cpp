// make_corpus: writes the small seed inputs for the fuzzers, made from the
// project's own generated signals and edge sizes: WAV files and ADP blocks
// for the codec's fuzzers, and where libsndfile is there, sound files of
// every format it writes and ADP files for adptool's. fuzz/run.sh adds real
// recordings.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "signals.hpp"

#ifdef MAKES_SOUND_FILES
#include <sndfile.h>

#include "encode_reference.hpp"
#include "adp/adp.hpp"
#endif

namespace {

// Replaces a file already there. The folder must exist, as fopen makes none; a file that cannot be
// opened ends the program with status 1.
void save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

#ifdef MAKES_SOUND_FILES

// A twentieth of a second of speech-like sound in a format libsndfile
// writes, read back as bytes; the first byte is the fuzzer's choice.
std::vector<std::uint8_t> sound_file(int format, int rate, int channels, std::uint8_t choice) {
  // Samples are interleaved, so the count is a multiple of channels, as sf_write_short demands:
  // 44100 / 20 * 2 = 4410 values are 2205 frames. Dividing first keeps this true for rates that 20
  // does not divide.
  std::vector<std::int16_t> samples = signals::generate(signals::Kind::speech, rate / 20 * channels, 3);
  const std::string path = "/tmp/make-corpus-" + std::to_string(format) + ".snd";
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    // With no handle to ask, sf_strerror(nullptr) tells why the last open failed.
    std::fprintf(stderr, "make_corpus: cannot write format %x: %s\n", format, sf_strerror(nullptr));
    std::exit(1);
  }
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  // Closing completes the header and flushes the data, so the file is read back only afterwards.
  sf_close(file);
  std::vector<std::uint8_t> bytes{choice};
  std::FILE* written = std::fopen(path.c_str(), "rb");
  // An int tells EOF from a byte of 0xFF, which a char could confuse.
  for (int c; (c = std::fgetc(written)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(written);
  std::remove(path.c_str());
  return bytes;
}

void sound_corpus(const std::string& folder) {
  const struct {
    const char* name;
    int format;
  } formats[] = {{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},     {"wav-float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                 {"wavex", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24}, {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
                 {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},     {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                 {"caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16},    {"au", SF_FORMAT_AU | SF_FORMAT_ULAW},
                 {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},   {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                 {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},      {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
  for (const auto& format : formats) {
    // Opus takes only a few sample rates; 48000 is one of them and 44100 is not.
    const int rate = (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 48000 : 44100;
    save(folder + "/" + format.name, sound_file(format.format, rate, 2, 0));
    // In the sound file fuzzer 2 asks for salvage and 8 for load_stereo, so this one-channel file
    // goes through the stereo loader; the choice 0 above sends a two-channel file through
    // load_mono.
    save(folder + "/" + format.name + "-mono-salvaged", sound_file(format.format, rate, 1, 2 | 8));
  }
  // A WAV as a pipe carries it, its lengths unknown, read the way a pipe is.
  std::vector<std::uint8_t> streamed = sound_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 1);
  // The choice byte shifts everything by one: 5 and 41 are offsets 4 and 40 of the WAV, its RIFF
  // and data lengths behind a 44-byte header. Both become 0xFFFFFFFF.
  for (const std::size_t at : {5, 41}) {
    for (std::size_t i = 0; i < 4; ++i) streamed[at + i] = 0xFF;
  }
  save(folder + "/wav-streamed", streamed);
}

// 2000 samples give 1999 codes, one for each sample after the first, and these pack into 999 bytes
// with the odd last code dropped.
void adp_corpus(const std::string& folder) {
  const std::vector<std::int16_t> samples = signals::generate(signals::Kind::music, 2000, 4);
  const std::vector<std::uint8_t> codes = adp::encode_samples(samples);
  std::vector<std::uint8_t> block(codes.size() / 2);
  adp::pack_codes(codes, block);
  // The same ADP file is saved under five first bytes, and the name carries that byte in decimal,
  // so 2 | 4 becomes music-6.
  for (const std::uint8_t choice : {0, 2 | 4, 8, 12, 16}) {
    std::vector<std::uint8_t> file{choice};
    const auto header = adp::header_bytes(static_cast<std::uint32_t>(block.size()));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), block.begin(), block.end());
    save(folder + "/music-" + std::to_string(choice), file);
  }
  std::vector<std::uint8_t> cut{0};
  // The header promises twice the block, 1998 bytes, but only 499 follow, as in a file cut short.
  const auto header = adp::header_bytes(static_cast<std::uint32_t>(block.size() * 2));
  cut.insert(cut.end(), header.begin(), header.end());
  cut.insert(cut.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(block.size() / 2));
  save(folder + "/music-cut", cut);
}

#endif

}  // namespace

int main(int argc, char** argv) {
  // The last two folders come as a pair or not at all; a build without MAKES_SOUND_FILES accepts
  // them but writes nothing there.
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: make_corpus <encoder dir> <converter dir> [<sound files dir> <adp files dir>]\n");
    return 2;
  }
#ifdef MAKES_SOUND_FILES
  if (argc == 5) {
    sound_corpus(argv[3]);
    adp_corpus(argv[4]);
  }
#endif
  const std::string encoder = argv[1], converter = argv[2];
  // These sizes surround the encoder fuzzer's 44-byte header: 43 is refused, 44 holds no sample,
  // 45 half of one, 46 one sample and so no code, 48 a single code that is dropped, and 50 the
  // first whole output byte.
  for (std::size_t size : {0, 43, 44, 45, 46, 47, 48, 50})
    save(encoder + "/size" + std::to_string(size), std::vector<std::uint8_t>(size, 0));
  for (signals::Kind kind : signals::all_kinds) {
    std::vector<std::int16_t> samples = signals::generate(kind, 300, 2);
    // The encoder fuzzer compares the product's decoder only where the first sample is 0, since
    // that decoder starts from predictor 0; without this line a signal starting elsewhere would
    // skip the check.
    samples[0] = 0;
    save(encoder + "/" + signals::name(kind), signals::wav_file(samples));
  }
  // Past the 16 header bytes these leave no data, a lone byte that is dropped, one pair, and a
  // pair with a byte over.
  for (std::size_t size : {0, 16, 17, 18, 19})
    save(converter + "/size" + std::to_string(size), std::vector<std::uint8_t>(size, 0x5A));
  // The 16 zeros are the header the converter fuzzer skips; the 256 values after it form 128
  // pairs, (0, 1) up to (254, 255), and so 128 mono bytes.
  std::vector<std::uint8_t> stereo(16, 0);
  for (int i = 0; i < 256; ++i) stereo.push_back(static_cast<std::uint8_t>(i));
  save(converter + "/every_byte", stereo);
  return 0;
}
