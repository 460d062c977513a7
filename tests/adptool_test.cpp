// adptool as a user runs it. Every input is made here with libsndfile, and
// what it must become is worked out here with libsndfile and libsoxr
// directly, in one go: the tool reads and resamples a piece at a time.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <filesystem>
#include <cstring>
#include <map>
#include <set>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

#include "encode_reference.hpp"
#include "encoder.hpp"
#include "adp/adp.hpp"
#include "search_encoder.hpp"
#include "adptool_support.hpp"
#include "interrupt_cleanup.hpp"
#include "platform/arguments.hpp"
#include "platform/console.hpp"
#include "platform/known_files.hpp"
#include "signals.hpp"

namespace {

using namespace adptool_testing;

class EncodeInput : public ::testing::TestWithParam<InputKind> {};

// The decoded ADP is the expected signal to the SNR the report states.
TEST_P(EncodeInput, DecodesToTheExpectedSignalAtTheReportedSnr) {
  const InputKind& kind = GetParam();
  TempDir dir;
  const std::string input = std::string("in.") + kind.extension;
  write_sound(dir / input, kind);
  const RunResult result = adptool(dir, {"encode", "--fast", input, "-o", "out.adp"});
  ASSERT_EQ(result.status, 0) << result.errors;
  const std::string::size_type snr = result.output.find(" 0 clipped, SNR ");
  ASSERT_NE(snr, std::string::npos) << result.output;
  const double reported = std::stod(result.output.substr(snr + 16));
  EXPECT_NE(result.output.find(std::to_string(kind.rate) + " Hz, " + std::to_string(kind.channels)), std::string::npos);

  const Bytes adp = read_file(dir / "out.adp");
  // Through a pipe, as `cat in.flac | adptool encode - -o out.adp` reads it:
  // the same bytes.
  RunOptions through_pipe;
  through_pipe.input = RunOptions::Input::bytes;
  const Bytes sound = read_file(dir / input);
  through_pipe.input_bytes.assign(sound.begin(), sound.end());
  const RunResult piped = adptool(dir, {"encode", "--fast", "-q", "-", "-o", "piped.adp"}, through_pipe);
  EXPECT_EQ(piped.status, 0) << piped.errors;
  EXPECT_EQ(read_file(dir / "piped.adp"), adp) << "through a pipe";
  const std::vector<std::int16_t> expected = expected_signal(dir / input);
  ASSERT_GE(expected.size(), 44100u - 64);
  EXPECT_EQ(adp.size(), 16 + (expected.size() - 1) / 2);
  const std::vector<std::int16_t> decoded = decode_mono_by_rule(data_block(adp));
  const double measured = snr_db(expected, decoded);
  EXPECT_NEAR(measured, reported, 0.15);
  EXPECT_GT(measured, 6) << "not the same sound";  // a wrong rate or mix gives 0 dB or less
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EncodeInput,
    ::testing::Values(InputKind{"wav_16_bit_stereo_44k", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                      InputKind{"wav_8_bit_unsigned_16k", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 16000, 1},
                      InputKind{"wav_24_bit_48k", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1},
                      InputKind{"wav_32_bit_stereo_32k", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32000, 2},
                      InputKind{"wav_float", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1},
                      InputKind{"wav_extensible", "wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, 2},
                      InputKind{"rf64_22050_stereo", "rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 22050, 2},
                      InputKind{"aiff_11025", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 11025, 1},
                      InputKind{"w64_stereo", "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, 2},
                      InputKind{"caf_float", "caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 32000, 1},
                      InputKind{"flac", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
                      InputKind{"ogg_vorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
                      InputKind{"ogg_opus", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2},
                      InputKind{"mp3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
                      InputKind{"wav_22050_mono", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Every channel counts in the mix: a six-channel file's --fast bytes are
// the greedy encoding of its channels' mean, rounded as the tool rounds.
TEST(Encode, MixesEveryChannelByItsMean) {
  TempDir dir;
  write_sound(dir / "six.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 6}, 1);
  const RunResult result = adptool(dir, {"encode", "--fast", "-q", "six.wav"});
  ASSERT_EQ(result.status, 0) << result.errors;
  std::vector<std::int16_t> mean = expected_signal(dir / "six.wav");
  ASSERT_EQ(mean.size(), 22050u);
  mean[0] = 0;  // where the decoder starts
  EXPECT_EQ(data_block(read_file(dir / "six.adp")), reference_block(mean));
}

// From the decoder's start state: on a file that starts at 0, the bytes that
// wavsquash writes; on one that does not, no offset carried through.
TEST(Encode, StartsFromTheDecodersStateAsWavsquashDoesFromZero) {
  TempDir dir;
  std::vector<std::int16_t> samples = signals::generate(signals::Kind::speech, 22050 * 3, 5);
  samples[0] = 0;
  write_file(dir / "zero.wav", signals::wav_file(samples));
  samples[0] = 9000;
  write_file(dir / "offset.wav", signals::wav_file(samples));
  ASSERT_EQ(adptool(dir, {"encode", "--fast", "zero.wav", "offset.wav", "-q"}).status, 0);
  ASSERT_EQ(run_program(WAVSQUASH_PATH, {"zero.wav", "wavsquash.adp"}, in_directory(dir)).status, 0);
  EXPECT_EQ(read_file(dir / "zero.adp"), read_file(dir / "wavsquash.adp"));
  const std::vector<std::int16_t> decoded = decode_mono_by_rule(data_block(read_file(dir / "offset.adp")));
  EXPECT_EQ(decoded[0], 0);
  EXPECT_EQ(decoded, decode_mono_by_rule(data_block(read_file(dir / "zero.adp"))));
}

// --channel takes one channel as it is; --gain makes room, or clips, and the
// clipped samples are counted; after --, a name that looks like an option.
TEST(Encode, ChannelGainAndNamesAfterTheEndOfOptions) {
  TempDir dir;
  const InputKind stereo{"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2};
  write_sound(dir / "-both.wav", stereo, 1);
  const std::vector<std::int16_t> second = signals::generate(signals::Kind::speech, 22050, 2);
  write_file(dir / "second.wav", signals::wav_file(second));
  ASSERT_EQ(adptool(dir, {"encode", "-q", "second.wav"}).status, 0);
  const RunResult taken = adptool(dir, {"encode", "--channel", "2", "-o", "taken.adp", "--", "-both.wav"});
  EXPECT_EQ(taken.status, 0) << taken.errors;
  EXPECT_EQ(read_file(dir / "taken.adp"), read_file(dir / "second.adp"));
  const RunResult no_channel = adptool(dir, {"encode", "--channel", "3", "-o", "x.adp", "--", "-both.wav"});
  EXPECT_EQ(no_channel.status, 1);
  EXPECT_NE(no_channel.errors.find("has no channel 3 (it has 2)"), std::string::npos) << no_channel.errors;

  const RunResult loud = adptool(dir, {"encode", "--gain", "24", "second.wav", "-o", "loud.adp"});
  EXPECT_EQ(loud.status, 0);
  EXPECT_EQ(loud.output.find(" 0 clipped"), std::string::npos) << loud.output;
  EXPECT_NE(loud.output.find(" clipped, SNR "), std::string::npos);

  // The level a gain gives, as decoded: the tool's own advice, --gain -6,
  // lowers it by 6 dB.
  const auto level_db = [&](const char* name) {
    double sum = 0;
    const std::vector<std::int16_t> decoded = decode_mono_by_rule(data_block(read_file(dir / name)));
    for (const std::int16_t sample : decoded) sum += static_cast<double>(sample) * sample;
    return 10 * std::log10(sum / static_cast<double>(decoded.size()));
  };
  for (const auto& [gain, name] :
       {std::pair<const char*, const char*>{"-6", "minus6.adp"}, {"-20", "minus20.adp"}, {"3", "plus3.adp"}}) {
    ASSERT_EQ(adptool(dir, {"encode", "-q", "--gain", gain, "second.wav", "-o", name}).status, 0);
    EXPECT_NEAR(level_db(name) - level_db("second.adp"), std::strtod(gain, nullptr), 0.2) << gain;
  }
}

// The default is the quality search, --best the widest one, --shaped the
// search whose noise follows the spectrum, --fast the greedy choice; the SNR
// each reports is what adp2wav --reference prints.
TEST(Encode, LevelsAreTheSearchesAndReportWhatAdp2wavMeasures) {
  TempDir dir;
  const std::vector<std::int16_t> samples = signals::generate(signals::Kind::speech, 22050 * 2, 6);
  write_file(dir / "in.wav", signals::wav_file(samples));
  RunOptions options = in_directory(dir);
  options.one_processor = true;  // one search from start to end
  for (const auto& [flag, level] : {std::pair<const char*, adp::SearchLevel>{"", adp::SearchLevel::normal},
                                    {"--best", adp::SearchLevel::best},
                                    {"--shaped", adp::SearchLevel::shaped},
                                    {"--fast", adp::SearchLevel::fast}}) {
    SCOPED_TRACE(flag);
    std::vector<std::string> arguments = {"encode", "--force", "in.wav", "-o", "out.adp"};
    if (*flag) arguments.push_back(flag);
    const RunResult encoded = adptool(dir, arguments, options);
    ASSERT_EQ(encoded.status, 0) << encoded.errors;
    Bytes block(adp::data_block_size(samples.size()));
    adp::SearchOptions search;
    search.level = level;
    adp::search_encode(samples, block, search);
    EXPECT_EQ(data_block(read_file(dir / "out.adp")), block);
    const RunResult measured =
        run_program(ADP2WAV_PATH, {"--reference", "in.wav", "out.adp", "out.wav"}, in_directory(dir));
    const std::string::size_type at = measured.output.find("SNR against in.wav: ");
    ASSERT_NE(at, std::string::npos);
    const std::string snr = measured.output.substr(at + 20, measured.output.find(" dB", at) - at - 20);
    EXPECT_NE(encoded.output.find(", SNR " + snr + " dB\n"), std::string::npos) << encoded.output << measured.output;
  }
}

// A folder with subfolders, a corrupt sound file and a text file: the
// others are written, mirrored under -o, the corrupt one is named, the text
// file is counted as skipped.
TEST(Encode, AFolderGoesOnPastAFileItCannotRead) {
  TempDir dir;
  fs::create_directories(dir / "music/sub/deeper");
  write_sound(dir / "music/a.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, 0.5);
  write_sound(dir / "music/sub/b.flac", {"", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1}, 0.5);
  write_sound(dir / "music/sub/deeper/c.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.5);
  write_file(dir / "music/sub/broken.wav", Bytes(300, 0x42));
  write_file(dir / "music/notes.txt", {'h', 'i'});
  const RunResult result = adptool(dir, {"encode", "music", "-o", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find(native("adptool: music/sub/broken.wav: ")), std::string::npos) << result.errors;
  EXPECT_NE(result.output.find("3 encoded, 1 failed, 1 skipped"), std::string::npos) << result.output;
  for (const char* name : {"out/a.adp", "out/sub/b.adp", "out/sub/deeper/c.adp"}) {
    EXPECT_GT(fs::file_size(dir / name), 16u) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "out/sub/broken.adp"));
  EXPECT_FALSE(fs::exists(dir / "out/notes.adp"));

  // Without -o, beside each input.
  const RunResult beside = adptool(dir, {"encode", "-q", "music/sub"});
  EXPECT_EQ(beside.status, 1);
  EXPECT_TRUE(fs::exists(dir / "music/sub/b.adp"));
  EXPECT_TRUE(fs::exists(dir / "music/sub/deeper/c.adp"));
}

TEST(Encode, AnOutputNeverReplacesAnInput) {
  TempDir dir;
  write_sound(dir / "song.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1}, 0.2);
  fs::copy_file(dir / "song.wav", dir / "voice.adp");  // a sound file by another name
  const Bytes song = read_file(dir / "song.wav");
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"encode", "song.wav", "-o", "song.wav"},
                                                    {"encode", "voice.adp"},
                                                    {"encode", "song.wav", "voice.adp", "-o", "."}}) {
    const RunResult result = adptool(dir, arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("would replace an input"), std::string::npos) << result.errors;
  }
  EXPECT_EQ(read_file(dir / "song.wav"), song);
  EXPECT_EQ(read_file(dir / "voice.adp"), song);
}

// Two inputs of one stem would write one output: the first in name order
// writes it, and the second fails, naming the file that took the name,
// however the two are spelled.
TEST(Encode, TwoInputsNeverShareAnOutput) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  write_sound(dir / "sub/voice.flac", {"", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1}, 0.2);
  write_sound(dir / "sub/voice.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.3);
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"encode", "sub"},
                                                    {"encode", "sub/voice.flac", "sub/../sub/voice.wav"},
                                                    {"encode", "sub/voice.flac", "./sub/voice.wav", "-o", "out"}}) {
    SCOPED_TRACE(arguments.back());
    fs::remove(dir / "sub/voice.adp");
    fs::remove_all(dir / "out");
    const RunResult result = adptool(dir, arguments);
    EXPECT_EQ(result.status, 1) << result.errors;
    EXPECT_NE(result.errors.find("is already written from"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("voice.flac"), std::string::npos) << result.errors;
  }
}

// The modder's loop: a second run over a tree says once that its outputs
// exist; --update makes only what changed (an input changed, other
// settings, a file copied in by hand) and leaves the rest as it was.
TEST(Replacing, UpdateMakesOnlyWhatChanged) {
  TempDir dir;
  fs::create_directories(dir / "in/sub");
  write_sound(dir / "in/a.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, 0.3);
  write_sound(dir / "in/b.flac", {"", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1}, 0.3);
  write_sound(dir / "in/sub/c.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.3);
  write_file(dir / "in/readme.txt", {'h', 'i'});
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"in/a.wav", "in/b.flac", "in/sub/c.wav"}) fs::last_write_time(dir / name, an_hour_ago);
  ASSERT_EQ(adptool(dir, {"encode", "-q", "in", "-o", "out"}).status, 0);
  const auto outputs = [&] {
    std::vector<std::pair<Bytes, fs::file_time_type>> found;
    for (const char* name : {"out/a.adp", "out/b.adp", "out/sub/c.adp"}) {
      found.emplace_back(read_file(dir / name), fs::last_write_time(dir / name));
    }
    return found;
  };
  const auto first = outputs();

  const RunResult again = adptool(dir, {"encode", "in", "-o", "out"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.errors, "adptool: 3 outputs exist (" + native("out/a.adp") +
                              " the first); --force replaces them, --update those whose input is newer\n");
  EXPECT_NE(again.output.find("0 encoded, 3 failed"), std::string::npos) << again.output;
  const RunResult same = adptool(dir, {"encode", "--update", "in", "-o", "out"});
  EXPECT_EQ(same.status, 0) << same.errors;
  EXPECT_NE(same.output.find(native("in/sub/c.wav") + " -> " + native("out/sub/c.adp") + ": up to date"),
            std::string::npos)
      << same.output;
  EXPECT_NE(same.output.find("0 encoded, 3 up to date, 0 failed, 1 skipped"), std::string::npos) << same.output;
  EXPECT_EQ(outputs(), first);

  // An input changed after its output was made, and a file copied in by
  // hand over another output.
  write_sound(dir / "in/a.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, 0.5);
  fs::last_write_time(dir / "out/a.adp", an_hour_ago + std::chrono::minutes(5));
  fs::last_write_time(dir / "in/a.wav", an_hour_ago + std::chrono::minutes(10));
  fs::remove(dir / "out/sub/c.adp");  // MinGW's copy_file cannot overwrite
  fs::copy_file(dir / "out/b.adp", dir / "out/sub/c.adp");
  const RunResult changed = adptool(dir, {"encode", "-u", "in", "-o", "out"});
  EXPECT_EQ(changed.status, 0) << changed.errors;
  EXPECT_NE(changed.output.find("2 encoded, 1 up to date"), std::string::npos) << changed.output;
  const auto second = outputs();
  EXPECT_NE(second[0].first, first[0].first);
  EXPECT_EQ(second[1], first[1]);
  EXPECT_EQ(second[2].first, first[2].first);
  // Other settings make everything anew.
  const RunResult best = adptool(dir, {"encode", "-u", "--best", "in", "-o", "out"});
  EXPECT_NE(best.output.find("3 encoded, 0 failed"), std::string::npos) << best.output;
  const RunResult best_again = adptool(dir, {"encode", "-u", "--best", "in", "-o", "out"});
  EXPECT_NE(best_again.output.find("0 encoded, 3 up to date"), std::string::npos) << best_again.output;
}

// Nothing the user had is lost: an existing file is kept unless --force is
// given, and the others go on. The round trip encode-decode would otherwise
// replace the originals with their lossy decodings.
TEST(Replacing, AnExistingFileIsKeptUnlessForced) {
  TempDir dir;
  fs::create_directory(dir / "sounds");
  for (const char* name : {"sounds/a.wav", "sounds/b.wav", "v.wav"}) {
    write_sound(dir / name, {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1}, 0.3);
  }
  const Bytes original = read_file(dir / "v.wav");
  ASSERT_EQ(adptool(dir, {"encode", "-q", "v.wav", "sounds"}).status, 0);
  const RunResult back = adptool(dir, {"decode", "v.adp"});
  EXPECT_EQ(back.status, 1);
  EXPECT_EQ(back.errors, "adptool: v.wav exists; --force replaces it, --update only when its input is newer\n");
  EXPECT_NE(back.output.find("0 decoded, 1 failed"), std::string::npos) << back.output;
  EXPECT_EQ(read_file(dir / "v.wav"), original);
  const RunResult folder = adptool(dir, {"decode", "sounds"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.output.find("0 decoded, 2 failed"), std::string::npos) << folder.output;
  EXPECT_EQ(read_file(dir / "sounds/a.wav").size(), original.size());
  const RunResult again = adptool(dir, {"encode", "--fast", "v.wav"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.errors.find("v.adp exists; --force replaces it"), std::string::npos) << again.errors;
  // A device is no file of the user's: it is written as it is.
  EXPECT_EQ(adptool(dir, {"decode", "-q", "v.adp", "-o", null_device}).status, 0);

  const RunResult forced = adptool(dir, {"decode", "--force", "v.adp"});
  EXPECT_EQ(forced.status, 0) << forced.errors;
  EXPECT_NE(read_file(dir / "v.wav"), original);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"sounds", "v.adp", "v.wav"})) << "no temporary file left";
}

// An output that is an input under another name (a hard link, a symbolic
// link, a path through ..) is refused, --force or not: it is known by the
// file's identity, not its name.
TEST(Replacing, AnOutputThatIsAnInputUnderAnotherNameIsRefused) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  write_sound(dir / "song.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1}, 0.2);
  const Bytes song = read_file(dir / "song.wav");
  fs::create_hard_link(dir / "song.wav", dir / "hard.adp");
  std::vector<std::string> outputs = {"hard.adp", "./sub/../song.wav", "sub/../SONG.WAV"};
#ifndef _WIN32
  fs::create_symlink("song.wav", dir / "soft.adp");
  outputs.back() = "soft.adp";  // names differ by case on POSIX
#endif
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    const RunResult result = adptool(dir, {"encode", "--force", "song.wav", "-o", output});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("would replace an input"), std::string::npos) << result.errors;
  }
  EXPECT_EQ(read_file(dir / "song.wav"), song);
}

// The same file named twice, or a folder and a file in it, is one job.
TEST(Replacing, AFileNamedTwiceIsOneJob) {
  TempDir dir;
  fs::create_directory(dir / "music");
  write_sound(dir / "music/a.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.2);
  const RunResult twice = adptool(dir, {"encode", "--fast", "music/a.wav", "./music/a.wav", "-o", "out"});
  EXPECT_EQ(twice.status, 0) << twice.errors;
  EXPECT_NE(twice.output.find("1 encoded, 0 failed"), std::string::npos) << twice.output;
  const RunResult nested = adptool(dir, {"encode", "--fast", "music", "music/a.wav", "-o", "nested"});
  EXPECT_EQ(nested.status, 0) << nested.errors;
  EXPECT_NE(nested.output.find("1 encoded, 0 failed"), std::string::npos) << nested.output;
  EXPECT_TRUE(fs::exists(dir / "nested/music/a.adp")) << "the folder by its name, as cp -r puts it";
}

// Files are told apart by their index first and by their whole identity
// only where indices meet: on two volumes, two files may share an index.
TEST(Replacing, FilesSharingAnIndexAreToldApartByTheirVolumes) {
  struct File {
    std::uint64_t index;
    platform::FileIdentity identity;
  };
  const std::map<std::string, File> files = {
      {"a", {7, {1, 7}}},       // one file under two names
      {"also a", {7, {1, 7}}},  //
      {"other volume", {7, {2, 7}}},
      {"b", {8, {1, 8}}},
  };
  std::vector<std::string> identities_asked;
  platform::KnownFiles known(
      [&](const std::string& path) -> std::optional<std::uint64_t> {
        if (!files.count(path)) return std::nullopt;
        return files.at(path).index;
      },
      [&](const std::string& path) -> std::optional<platform::FileIdentity> {
        identities_asked.push_back(path);
        if (!files.count(path)) return std::nullopt;
        return files.at(path).identity;
      });
  EXPECT_TRUE(known.add("a"));
  EXPECT_TRUE(known.add("b"));
  EXPECT_TRUE(identities_asked.empty()) << "no index met another";
  EXPECT_FALSE(known.add("also a"));
  EXPECT_FALSE(known.add("a"));
  EXPECT_TRUE(known.add("other volume"));
  EXPECT_TRUE(known.add("missing"));
  for (const auto& [path, expected] : std::vector<std::pair<std::string, bool>>{
           {"a", true}, {"also a", true}, {"other volume", true}, {"b", true}, {"missing", false}}) {
    EXPECT_EQ(known.contains(path), expected) << path;
  }
  platform::KnownFiles one_volume(
      [&](const std::string& path) -> std::optional<std::uint64_t> { return files.at(path).index; },
      [&](const std::string& path) -> std::optional<platform::FileIdentity> { return files.at(path).identity; });
  EXPECT_TRUE(one_volume.add("a"));
  EXPECT_FALSE(one_volume.contains("other volume"));
  EXPECT_TRUE(one_volume.contains("also a"));
}

// Several folders as inputs go under -o by their names, as `cp -r a b dest`
// copies them (voice packs share file names); one input's -o that ends in a
// separator is a folder to put it in; a named folder with nothing to take
// is a failure of its own.
TEST(Batch, FoldersGoUnderTheOutputByTheirNames) {
  TempDir dir;
  for (const char* pack : {"voices/Pirate", "voices/Robot"}) {
    fs::create_directories(dir / pack);
    for (const char* line : {"hello.wav", "bye.wav"}) {
      write_sound(dir / pack / line, {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.1);
    }
  }
  const RunResult packs = adptool(dir, {"encode", "--fast", "-q", "voices/Pirate", "voices/Robot/", "-o", "out"});
  EXPECT_EQ(packs.status, 0) << packs.errors;
  for (const char* made : {"out/Pirate/hello.adp", "out/Pirate/bye.adp", "out/Robot/hello.adp", "out/Robot/bye.adp"}) {
    EXPECT_TRUE(fs::exists(dir / made)) << made;
  }
  const RunResult into = adptool(dir, {"encode", "--fast", "-q", "voices/Pirate/hello.wav", "-o", native("new/")});
  EXPECT_EQ(into.status, 0) << into.errors;
  EXPECT_TRUE(fs::exists(dir / "new/hello.adp"));
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "notes");
  write_file(dir / "notes/readme.txt", {'h', 'i'});
  const RunResult nothing = adptool(dir, {"encode", "--fast", "-q", "empty", "notes", "-o", "none"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.errors, "adptool: no sound files in empty\nadptool: no sound files in notes\n");
}

// Nothing wrong passes as success: another format's file is no ADP file to
// decode, read or mix down; a header whose fill is not zero or whose length
// disagrees is decoded with a warning. A real ADP file whose length field
// spells a signature ("ID3" is 3,359,817 bytes) is still one.
TEST(Refusing, AnotherFormatsFileIsNoAdpFile) {
  TempDir dir;
  write_sound(dir / "sound.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.2);
  write_sound(dir / "sound.ogg", {"", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1}, 0.2);
  write_sound(dir / "sound.flac", {"", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1}, 0.2);
  // No tags: the encoder's information frame comes first, and its side
  // information is zeros, as an ADP header's fill is.
  write_sound(dir / "sound.mp3", {"", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1}, 0.5);
  ASSERT_EQ(read_file(dir / "sound.mp3")[0], 0xFF);
  for (const auto& [name, kind] : {std::pair<const char*, const char*>{"sound.wav", "a WAV"},
                                   {"sound.ogg", "an Ogg"},
                                   {"sound.flac", "a FLAC"},
                                   {"sound.mp3", "an MP3"}}) {
    SCOPED_TRACE(name);
    const RunResult info = adptool(dir, {"info", name});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.errors.find(std::string(name) + ": is " + kind + " file, not ADP"), std::string::npos)
        << info.errors;
    const RunResult decoded = adptool(dir, {"decode", name, "-o", "out.wav"});
    EXPECT_EQ(decoded.status, 1);
    EXPECT_NE(decoded.errors.find(std::string(" is ") + kind + " file, not ADP: encode it with adptool encode"),
              std::string::npos)
        << decoded.errors;
    EXPECT_EQ(adptool(dir, {"downmix", name, "-o", "out.adp"}).status, 1);
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    EXPECT_FALSE(fs::exists(dir / "out.adp"));
  }
  Bytes noise = signals::random_bytes(4016, 5);
  write_file(dir / "noise.adp", noise);
  // decode and downmix warn alike of a header that does not fit the bytes.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"decode", "noise.adp", "-o", "noise.wav"},
        {"downmix", "--fast", "--force-layout", "noise.adp", "-o", "noise.mono.adp"}}) {
    SCOPED_TRACE(arguments[0]);
    const RunResult warned = adptool(dir, arguments);
    EXPECT_EQ(warned.status, 0) << warned.errors;
    EXPECT_NE(warned.errors.find("adptool: warning: bytes 4 to 15 of the header of noise.adp are not zero"),
              std::string::npos);
    EXPECT_NE(warned.errors.find(std::to_string(adp::length_field(noise.data())) + " data bytes but 4000 follow it"),
              std::string::npos)
        << warned.errors;
  }
  const std::uint32_t id3 = 'I' | ('D' << 8) | ('3' << 16);
  write_sparse_file(dir / "id3.adp", 16u + id3, adp_file({}, id3));
  const RunResult real = adptool(dir, {"info", "id3.adp"});
  EXPECT_EQ(real.status, 0) << real.errors;
}

// NaN and infinite samples in a float file are replaced before any filter
// spreads them (NaN by silence, an infinity by full scale) and counted; a
// gain that is no number or out of range is a usage error.
TEST(Refusing, InvalidSamplesAreMendedAndCountedAndBadGainsRefused) {
  TempDir dir;
  std::vector<float> samples(22050);
  const std::vector<std::int16_t> voice = signals::generate(signals::Kind::speech, samples.size(), 8);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = voice[i] / 32768.0f;
  std::vector<float> mended = samples;
  const std::size_t bad[] = {3000, 9000, 15000};
  samples[bad[0]] = std::nanf("");
  samples[bad[1]] = INFINITY;
  samples[bad[2]] = -INFINITY;
  mended[bad[0]] = 0;
  mended[bad[1]] = 1;
  mended[bad[2]] = -1;
  for (const auto& [name, values] :
       {std::pair<const char*, const std::vector<float>*>{"bad.wav", &samples}, {"mended.wav", &mended}}) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = open_sound(dir / name, SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sf_writef_float(file, values->data(), static_cast<sf_count_t>(values->size()));
    sf_close(file);
  }
  const RunResult bad_run = adptool(dir, {"encode", "--fast", "bad.wav"});
  EXPECT_EQ(bad_run.status, 0) << bad_run.errors;
  EXPECT_NE(bad_run.output.find(" clipped, 3 invalid samples, SNR "), std::string::npos) << bad_run.output;
  ASSERT_EQ(adptool(dir, {"encode", "--fast", "-q", "mended.wav"}).status, 0);
  EXPECT_EQ(read_file(dir / "bad.adp"), read_file(dir / "mended.adp"));
  for (const char* gain : {"1000", "-61", "nan", "inf", "abc"}) {
    const RunResult refused = adptool(dir, {"encode", "--gain", gain, "-o", "x.adp", "mended.wav"});
    EXPECT_EQ(refused.status, 2) << gain;
    EXPECT_NE(refused.errors.find("--gain takes a number of dB from -60 to 60"), std::string::npos) << refused.errors;
  }
}

// A file with no audio, or with a rate that no sound file has, fails with
// a message that says so, and writes nothing.
TEST(Refusing, NoAudioOrAnImpossibleRateFails) {
  TempDir dir;
  write_silence(dir / "empty.wav", 22050, 1, 0);
  write_silence(dir / "slow.wav", 100, 1, 1);
  const RunResult empty = adptool(dir, {"encode", "empty.wav", "slow.wav", "-o", "out"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.errors.find("adptool: empty.wav: has no audio"), std::string::npos) << empty.errors;
  EXPECT_NE(empty.errors.find("adptool: slow.wav: gives a sample rate of 100 Hz"), std::string::npos) << empty.errors;
  EXPECT_FALSE(fs::exists(dir / "out/empty.adp"));
  EXPECT_FALSE(fs::exists(dir / "out/slow.adp"));
  // A header that gives a rate of 0 is told in the tool's words, not the
  // library's ("SF_INFO struct incomplete").
  Bytes zero_rate = signals::wav_file(std::vector<std::int16_t>(1000, 0));
  std::fill(zero_rate.begin() + 24, zero_rate.begin() + 32, 0);  // the rate and the bytes a second
  write_file(dir / "zero.wav", zero_rate);
  const RunResult zero = adptool(dir, {"encode", "zero.wav", "-o", "zero.adp"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_NE(zero.errors.find("adptool: zero.wav: the file gives no channels or no sample rate"), std::string::npos)
      << zero.errors;
}

// A result under 12 dB says what usually causes it and what often helps:
// an 8 kHz beep at -6 dBFS, with and without --gain -6.
TEST(Refusing, ALowSnrGetsAHint) {
  TempDir dir;
  std::vector<std::int16_t> beep(22050);
  for (std::size_t i = 0; i < beep.size(); ++i) {
    beep[i] = static_cast<std::int16_t>(16384 * std::sin(2 * std::numbers::pi * 8000 * static_cast<double>(i) / 22050));
  }
  write_file(dir / "beep.wav", signals::wav_file(beep));
  const RunResult loud = adptool(dir, {"encode", "--fast", "beep.wav", "-o", "loud.adp"});
  EXPECT_NE(loud.output.find("(low: loud high frequencies usually cause it, and --gain -6 often helps)"),
            std::string::npos)
      << loud.output;
  const RunResult quieter = adptool(dir, {"encode", "--fast", "--gain", "-6", "beep.wav", "-o", "quiet.adp"});
  EXPECT_GT(figures_after(quieter.output, ", 0 clipped, SNR ").at(0),
            figures_after(loud.output, ", 0 clipped, SNR ").at(0) + 3)
      << loud.output << quieter.output;
}

// -q prints nothing but errors; a walk takes every format libsndfile reads,
// whatever name its extension gives it (.au and .snd, .w64, .caf).
TEST(Batch, QuietPrintsOnlyErrorsAndWalksEveryFormat) {
  TempDir dir;
  fs::create_directory(dir / "in");
  write_sound(dir / "in/a.au", {"", "", SF_FORMAT_AU | SF_FORMAT_PCM_16, 22050, 1}, 0.2);
  write_sound(dir / "in/b.snd", {"", "", SF_FORMAT_AU | SF_FORMAT_PCM_16, 22050, 1}, 0.2);
  write_sound(dir / "in/c.w64", {"", "", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 22050, 1}, 0.2);
  write_sound(dir / "in/d.caf", {"", "", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 22050, 1}, 0.2);
  write_file(dir / "in/bad.wav", Bytes(100, 3));
  const RunResult result = adptool(dir, {"encode", "--fast", "-q", "in", "-o", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find(native("adptool: in/bad.wav: ")), std::string::npos) << result.errors;
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  for (const char* name : {"out/a.adp", "out/b.adp", "out/c.adp", "out/d.adp"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// --json: an object per file, failures too, and one for the summary, a
// line each, for scripts; the text lines are left out.
TEST(Batch, JsonGivesAnObjectPerFileAndTheSummary) {
  TempDir dir;
  fs::create_directory(dir / "in");
  write_file(dir / "in/a.wav", signals::wav_file(signals::generate(signals::Kind::speech, 22050, 9)));
  write_file(dir / "in/bad.wav", Bytes(10, 1));
  write_file(dir / "in/silence.wav", signals::wav_file(std::vector<std::int16_t>(1000, 0)));
  const RunResult result = adptool(dir, {"encode", "--fast", "--json", "in", "-o", "out"});
  EXPECT_EQ(result.status, 1);
  std::vector<std::string> lines;
  std::istringstream output(result.output);
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << result.output;
  EXPECT_TRUE(
      lines[0].starts_with("{\"input\":\"" + in_json("in/a.wav") + "\",\"output\":\"" + in_json("out/a.adp") +
                           "\",\"status\":\"ok\",\"duration\":1.000,\"source\":{\"rate\":22050,\"channels\":1,"
                           "\"format\":\"WAV (Microsoft), Signed 16 bit PCM\"},\"clipped\":0,\"invalid_samples\":0,"
                           "\"snr\":"))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with(",\"layout\":\"mono\"}")) << lines[0];
  // No error at all: an SNR of no number, and a flag that says which way.
  EXPECT_NE(lines[2].find(",\"snr\":null,\"snr_infinite\":\"inf\",\"peak_error\":0,"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[1], "{\"input\":\"" + in_json("in/bad.wav") + "\",\"output\":\"" + in_json("out/bad.adp") +
                          "\",\"status\":\"failed\",\"error\":\"cannot read it (Format "
                          "not recognised.)\"}");
  EXPECT_TRUE(lines[3].starts_with("{\"summary\":{\"succeeded\":2,\"failed\":1,\"skipped\":0,")) << lines[3];
#ifndef _WIN32  // Python is not a Windows program here
  // Each line is a JSON object by Python's own reader, its numbers numbers,
  // as a script compares them.
  write_file(dir / "lines.json", Bytes(result.output.begin(), result.output.end()));
  const std::string script =
      "import json,sys\n"
      "o = [json.loads(l) for l in open(sys.argv[1])]\n"
      "assert o[0]['snr'] > 5 and o[0]['source']['rate'] == 22050 and o[0]['duration'] == 1.0\n"
      "assert o[2]['snr'] is None and o[2]['snr_infinite'] == 'inf'\n"
      "assert o[3]['summary']['schema'] == 2 and o[3]['summary']['up_to_date'] == 0\n";
  write_file(dir / "check.py", Bytes(script.begin(), script.end()));
  EXPECT_EQ(std::system(("python3 " + (dir / "check.py").string() + " " + (dir / "lines.json").string()).c_str()), 0);
#endif
}

// "-" reads standard input and, after -o, writes standard output, as a
// shell pipes them; no file named "-" is ever made.
TEST(Batch, StandardInputAndOutput) {
  TempDir dir;
  write_sound(dir / "in.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, 1);
  ASSERT_EQ(adptool(dir, {"encode", "--fast", "-q", "in.wav", "-o", "file.adp"}).status, 0);
  const RunResult piped = run_script(dir,
                                     "{adptool} encode --fast - -o from-pipe.adp < in.wav\n"
                                     "{adptool} encode --fast in.wav -o - > to-pipe.adp\n"
                                     "{adptool} decode -q file.adp -o - > decoded-pipe.wav\n");
  ASSERT_EQ(piped.status, 0) << piped.errors;
  EXPECT_NE(piped.output.find("standard input -> from-pipe.adp: "), std::string::npos) << piped.output;
  // Beside an ADP file on standard output, the lines go to standard error.
  EXPECT_EQ(piped.output.find("standard output"), std::string::npos) << piped.output;
  EXPECT_NE(piped.errors.find("in.wav -> standard output: "), std::string::npos) << piped.errors;
  EXPECT_EQ(read_file(dir / "from-pipe.adp"), read_file(dir / "file.adp"));
  EXPECT_EQ(read_file(dir / "to-pipe.adp"), read_file(dir / "file.adp"));
  // An ADP file both ways: decode and info read standard input, and decode
  // writes a WAV to standard output with its length known from the start.
  ASSERT_EQ(adptool(dir, {"decode", "-q", "file.adp", "-o", "decoded.wav"}).status, 0);
  EXPECT_EQ(read_file(dir / "decoded-pipe.wav"), read_file(dir / "decoded.wav"));
  RunOptions adp_through_pipe = in_directory(dir);
  adp_through_pipe.input = RunOptions::Input::bytes;
  const Bytes adp_bytes = read_file(dir / "file.adp");
  adp_through_pipe.input_bytes.assign(adp_bytes.begin(), adp_bytes.end());
  const RunResult from_stdin = adptool(dir, {"decode", "-q", "-", "-o", "decoded-stdin.wav"}, adp_through_pipe);
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.errors;
  EXPECT_EQ(read_file(dir / "decoded-stdin.wav"), read_file(dir / "decoded.wav"));
  const RunResult info_stdin = adptool(dir, {"info", "-"}, adp_through_pipe);
  EXPECT_EQ(info_stdin.status, 0) << info_stdin.errors;
  EXPECT_TRUE(info_stdin.output.starts_with("standard input: length field ")) << info_stdin.output;
  // Through a pipe an Ogg stream's length is not known before its end: no
  // damage, and the same sound as from the file.
  write_sound(dir / "in.ogg", {"", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2}, 1);
  ASSERT_EQ(adptool(dir, {"encode", "--fast", "-q", "in.ogg", "-o", "ogg-file.adp"}).status, 0);
  RunOptions through_pipe = in_directory(dir);
  through_pipe.input = RunOptions::Input::bytes;
  const Bytes ogg_bytes = read_file(dir / "in.ogg");
  through_pipe.input_bytes.assign(ogg_bytes.begin(), ogg_bytes.end());
  const RunResult ogg = adptool(dir, {"encode", "--fast", "-q", "-", "-o", "ogg-pipe.adp"}, through_pipe);
  EXPECT_EQ(ogg.status, 0) << ogg.errors;
  EXPECT_EQ(read_file(dir / "ogg-pipe.adp"), read_file(dir / "ogg-file.adp"));
  // A WAV written to a pipe (by ffmpeg -f wav -, sox -t wav -) cannot go
  // back for its lengths and leaves them 0xFFFFFFFF or 0: what arrives is
  // its length.
  const Bytes wav = read_file(dir / "in.wav");
  ASSERT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  for (const std::uint8_t unknown : {0xFF, 0x00}) {
    SCOPED_TRACE(unknown == 0 ? "lengths 0" : "lengths 0xFFFFFFFF");
    Bytes streamed = wav;
    std::fill(streamed.begin() + 4, streamed.begin() + 8, unknown);
    std::fill(streamed.begin() + 40, streamed.begin() + 44, unknown);
    through_pipe.input_bytes.assign(streamed.begin(), streamed.end());
    const RunResult result = adptool(dir, {"encode", "--fast", "-q", "-", "-o", "streamed.adp", "-f"}, through_pipe);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "streamed.adp"), read_file(dir / "file.adp"));
  }
  const RunResult no_output = adptool(dir, {"encode", "-"});
  EXPECT_EQ(no_output.status, 1);
  EXPECT_NE(no_output.errors.find("standard input needs -o"), std::string::npos) << no_output.errors;
  EXPECT_FALSE(fs::exists(dir / "-"));
  EXPECT_FALSE(fs::exists(dir / "-.adp"));
}

// What a drop on the program (or a double-click, or "Send to") gives it:
// paths and no command. Each sound file and folder of them is encoded beside
// itself and each ADP file decoded, at the default settings, and nothing
// that exists is replaced. A command, an option or a word that names nothing
// is a command line as before.
TEST(OpenedWith, PathsAndNoCommandEncodeAndDecodeEachBesideItself) {
  TempDir dir;
  fs::create_directories(dir / "voices");
  write_sound(dir / "song.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, 0.5);
  write_sound(dir / "voices/hello.flac", {"", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1}, 0.5);
  ASSERT_EQ(adptool(dir, {"encode", "-q", "song.wav", "-o", "old.adp"}).status, 0);
  const RunResult first = adptool(dir, {"song.wav", "voices", "old.adp"});
  EXPECT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(read_file(dir / "song.adp"), read_file(dir / "old.adp"));  // the default level
  EXPECT_TRUE(fs::exists(dir / "voices/hello.adp"));
  EXPECT_TRUE(fs::exists(dir / "old.wav"));
  EXPECT_NE(first.output.find("2 encoded, 0 failed"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("1 decoded, 0 failed"), std::string::npos) << first.output;

  write_file(dir / "song.adp", {'k', 'e', 'p', 't'});
  const RunResult again = adptool(dir, {"song.wav", "old.adp"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(read_file(dir / "song.adp"), (Bytes{'k', 'e', 'p', 't'}));
  EXPECT_NE(again.errors.find("exists"), std::string::npos) << again.errors;

  // A file named as a command is still the command; a name of nothing is
  // no path.
  write_file(dir / "info", {});
  const RunResult command = adptool(dir, {"info", "old.adp"});
  EXPECT_EQ(command.status, 0) << command.errors;
  EXPECT_NE(command.output.find("1 read"), std::string::npos) << command.output;
  const RunResult nothing = adptool(dir, {"missing.wav"});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_TRUE(nothing.errors.starts_with("adptool: unknown command 'missing.wav'")) << nothing.errors;
}

// The window is kept open for a key only where it closes with the program:
// the only process on its console, reading and writing that console. A
// caller's pipe or file, or a console shared with the shell, never waits
// (this suite's runs have pipes, and would hang).
TEST(OpenedWith, OnlyAWindowOfItsOwnWaitsForAKey) {
  struct Case {
    unsigned processes;
    bool input, error, waits;
  };
  for (const Case& c : {Case{1, true, true, true}, Case{2, true, true, false}, Case{0, true, true, false},
                        Case{1, false, true, false}, Case{1, true, false, false}}) {
    EXPECT_EQ(platform::window_closes_with_the_program(c.processes, c.input, c.error), c.waits)
        << c.processes << " " << c.input << " " << c.error;
  }
  EXPECT_FALSE(platform::window_closes_with_the_program());
  TempDir dir;
  const RunResult nothing = adptool(dir, {});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_EQ(nothing.errors.find("Press a key"), std::string::npos) << nothing.errors;
}

// A temporary file is listed for removal on an interrupt and created
// without holding up another thread's: while one creation is stuck in the
// system (a slow disk, a network folder), another goes ahead.
TEST(Temporaries, CreatingOneNeverWaitsForAnother) {
  TempDir dir;
  std::mutex mutex;
  std::condition_variable changed;
  bool second_done = false;
  bool first_saw_second = false;
  std::thread first([&] {
    int ticket = -1;
    const std::string path = utf8_name(dir / "first.partial");
    const int created = platform::create_listed(
        path,
        [&] {
          std::unique_lock<std::mutex> lock(mutex);
          first_saw_second = changed.wait_for(lock, std::chrono::seconds(5), [&] { return second_done; });
          return 0;  // a descriptor that stands for the file here
        },
        ticket);
    EXPECT_EQ(created, 0);
    platform::forget_interrupted(ticket);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first is inside its creation
  int ticket = -1;
  const int created = platform::create_listed(
      utf8_name(dir / "second.partial"), [] { return 1; }, ticket);
  EXPECT_EQ(created, 1);
  platform::forget_interrupted(ticket);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    second_done = true;
  }
  changed.notify_all();
  first.join();
  EXPECT_TRUE(first_saw_second) << "the second creation waited for the first";
}

// Every help fits an 80-column console, the Windows default: a long
// description goes on in its column.
TEST(Help, EveryLineFitsEightyColumns) {
  TempDir dir;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                    {"encode", "--help"},
                                                    {"decode", "--help"},
                                                    {"info", "--help"},
                                                    {"downmix", "--help"}}) {
    const RunResult help = adptool(dir, arguments);
    EXPECT_EQ(help.status, 0);
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_LE(line.size(), 80u) << arguments[0] << ": " << line;
    }
    EXPECT_NE(help.output.find(arguments.size() == 1 ? "downmix" : "--help"), std::string::npos) << help.output;
  }
  const RunResult encode = adptool(dir, {"encode", "--help"});
  EXPECT_NE(encode.output.find("  -u,--update                 skip each output newer than its input and made\n"
                               "                              with the same settings; make the others anew\n"),
            std::string::npos)
      << encode.output;
}

// Wrong arguments are told in the tool's words, never the parser's.
TEST(Encode, WrongArgumentsAreToldInTheToolsOwnWords) {
  TempDir dir;
  for (const auto& [arguments, text] : {std::pair<std::vector<std::string>, const char*>{
                                            {"encod", "x.wav"}, "unknown command 'encod' (did you mean 'encode'?)"},
                                        {{"encode", "--channel", "0", "x.wav"}, "--channel counts from 1"},
                                        {{"encode", "--gain", "abc", "x.wav"}, "--gain takes a number of dB"},
                                        {{"encode"}, "no input named"},
                                        {{"encode", "--bogus", "x.wav"}, "unknown option --bogus"},
                                        {{"encode", "--shaped", "--best", "x.wav"}, "--best excludes --shaped"},
                                        {{"decode", "--bogus"}, "unknown option --bogus"},
                                        {{"encode", "-dash.wav"},
                                         "-dash.wav is taken for an option; to name the file, put -- before it or "
                                         "write ./-dash.wav"},
                                        {{}, "a command is needed"}}) {
    write_file(dir / "-dash.wav", {});
    const RunResult result = adptool(dir, arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.errors.starts_with(std::string("adptool: ") + text)) << result.errors;
    EXPECT_EQ(result.errors.find("Error"), std::string::npos) << result.errors;
  }
}

// A wrong argument is one line and where to read more, as flac and ffmpeg
// answer: never the whole help.
TEST(Encode, WrongArgumentsGiveOneLineWhereToLookAndStatusTwo) {
  TempDir dir;
  for (const auto& [arguments, see] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "see adptool --help\n"},
           {{"encode"}, "see adptool encode --help\n"},
           {{"encode", "--channel", "0", "x.wav"}, "see adptool encode --help\n"},
           {{"info", "--bogus", "x.adp"}, "see adptool info --help\n"},
           {{"mix", "x.wav"}, "see adptool --help\n"}}) {
    const RunResult result = adptool(dir, arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.errors.ends_with(see)) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 2) << result.errors;
  }
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"}, {"encode", "--help"}}) {
    const RunResult result = adptool(dir, arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("Usage: adptool"), std::string::npos);
  }
  EXPECT_EQ(adptool(dir, {"--version"}).output, "adptool " ADPTOOLS_VERSION "\n");
}

// The length a file declares is not taken on trust: a FLAC file that
// claims 2^36 samples is refused with a message that says so, and an Ogg
// file that does not know its length (cut short) is read as it comes.
TEST(Batch, ADeclaredLengthIsNotTakenOnTrust) {
  TempDir dir;
  write_sound(dir / "claims.flac", {"", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2}, 1);
  Bytes flac = read_file(dir / "claims.flac");
  // STREAMINFO follows "fLaC" and its block header; its total samples are
  // the low 36 bits of the 8 bytes from its offset 10, big-endian: file
  // bytes 21 (its low half) to 25.
  ASSERT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
  flac[21] |= 0x0F;
  for (std::size_t i = 22; i < 26; ++i) flac[i] = 0xFF;
  write_file(dir / "claims.flac", flac);
  write_sound(dir / "whole.ogg", {"", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2}, 3);
  const Bytes ogg = read_file(dir / "whole.ogg");
  write_file(dir / "cut.ogg", Bytes(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(ogg.size() / 2)));

  const RunResult claims = adptool(dir, {"encode", "claims.flac", "-o", "claims.adp"});
  EXPECT_EQ(claims.status, 1);
  EXPECT_NE(claims.errors.find("adptool: claims.flac: declares 1558265 s of sound in "), std::string::npos)
      << claims.errors;
  const RunResult cut = adptool(dir, {"encode", "--salvage", "cut.ogg", "-o", "cut.adp"});
  EXPECT_EQ(cut.status, 0) << cut.errors;
  EXPECT_GT(fs::file_size(dir / "cut.adp"), 16u + 5000);
}

// An Ogg Vorbis file cut within its headers fails with the library's reason
// and nothing else on standard error: under the leak checker, libsndfile
// left libvorbis's setup behind for each such file.
TEST(Refusing, AnOggCutInItsHeadersFailsAndLeavesNothingBehind) {
  TempDir dir;
  write_sound(dir / "whole.ogg", {"", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2}, 1);
  const Bytes ogg = read_file(dir / "whole.ogg");
  write_file(dir / "cut.ogg", Bytes(ogg.begin(), ogg.begin() + 100));
  const RunResult result = adptool(dir, {"encode", "--fast", "cut.ogg", "-o", "cut.adp"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.errors.starts_with("adptool: cut.ogg: cannot read it (")) << result.errors;
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
}

// A mono 16-bit file at the game's rate is read as it is, straight into the
// signal: its bytes are those of the same samples in a float file, which
// goes the whole way (to floats, then rounded to 16 bits), short or long.
TEST(Encode, AMonoSixteenBitFileAtTheAdpRateGivesTheBytesOfItsFloats) {
  TempDir dir;
  write_sound(dir / "speech.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 1.5);
  std::vector<std::int16_t> samples = expected_signal(dir / "speech.wav");
  samples[100] = -32768;  // both ends of the range
  samples[101] = 32767;
  write_adp_rate_wav(dir / "as_it_is.wav", samples, false);
  write_adp_rate_wav(dir / "floats.wav", samples, true);
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"--fast"}, {}, {"--fast", "--channel", "1"}, {"--fast", "--gain", "-6"}}) {
    std::vector<std::string> arguments = {"encode", "-q", "-f"};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    for (const char* name : {"as_it_is", "floats"}) {
      std::vector<std::string> one = arguments;
      one.insert(one.end(), {std::string(name) + ".wav", "-o", std::string(name) + ".adp"});
      ASSERT_EQ(adptool(dir, one).status, 0);
    }
    EXPECT_EQ(read_file(dir / "as_it_is.adp"), read_file(dir / "floats.adp")) << flags.size();
  }
  // A long one is read in parts on threads, each through a handle of its
  // own, into one signal: the same bytes again. Cut short, it is read in
  // order after all, and found damaged as any file cut short is.
  const std::vector<std::int16_t> long_samples = signals::generate(signals::Kind::speech, 22050 * 100 + 7, 8);
  write_adp_rate_wav(dir / "long.wav", long_samples, false);
  write_adp_rate_wav(dir / "long-floats.wav", long_samples, true);
  for (const char* name : {"long", "long-floats"}) {
    ASSERT_EQ(adptool(dir, {"encode", "--fast", "-q", std::string(name) + ".wav"}).status, 0);
  }
  EXPECT_EQ(read_file(dir / "long.adp"), read_file(dir / "long-floats.adp"));
  fs::resize_file(dir / "long.wav", fs::file_size(dir / "long.wav") - 22050);
  const RunResult cut = adptool(dir, {"encode", "--fast", "-f", "long.wav"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.errors.find("long.wav: damaged: 99.50 of 100.00 s could be read"), std::string::npos) << cut.errors;
}

// A damaged or truncated input fails that file, with how much could be
// read, and nothing is written; --salvage encodes what could be read and
// says that it is damaged. Made here by cutting bytes off whole files.
TEST(Refusing, ADamagedInputFailsUnlessSalvaged) {
  TempDir dir;
  const InputKind kinds[] = {{"", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                             {"", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},  // read as it is
                             {"", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 1},
                             {"", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1},
                             {"", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
                             {"", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2}};
  // Every line on standard error is the tool's own: a decoding library's
  // warnings (the MP3 decoder's "Xing stream size off by more than 1%")
  // do not reach the user without a file's name.
  const auto own_lines = [](const std::string& errors) {
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("adptool: ")) return false;
    }
    return true;
  };
  for (const InputKind& kind : kinds) {
    SCOPED_TRACE(kind.extension);
    const std::string name = std::string("cut.") + kind.extension;
    write_sound(dir / name, kind, 2);
    const Bytes whole = read_file(dir / name);
    write_file(dir / name, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
    const RunResult failed = adptool(dir, {"encode", "--fast", name, "-o", "cut.adp"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.errors.find("adptool: " + name + ": damaged: "), std::string::npos) << failed.errors;
    EXPECT_NE(failed.errors.find("; --salvage encodes what could be read\n"), std::string::npos) << failed.errors;
    EXPECT_TRUE(own_lines(failed.errors)) << failed.errors;
    EXPECT_FALSE(fs::exists(dir / "cut.adp"));
    const RunResult salvaged = adptool(dir, {"encode", "--fast", "--salvage", name, "-o", "cut.adp"});
    EXPECT_EQ(salvaged.status, 0) << salvaged.errors;
    EXPECT_TRUE(own_lines(salvaged.errors)) << salvaged.errors;
    EXPECT_NE(salvaged.output.find(", damaged: "), std::string::npos) << salvaged.output;
    EXPECT_NE(salvaged.output.find(", salvaged, SNR "), std::string::npos) << salvaged.output;
    fs::remove(dir / "cut.adp");
  }
  write_sound(dir / "whole.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, 1);
  const RunResult whole = adptool(dir, {"encode", "--fast", "whole.wav"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.output.find("damaged"), std::string::npos) << whole.output;
}

// An MP3 with 4,000 bytes gone bad in its middle loses only what they held:
// the decoder finds the next frame past them, even where they happen to hold
// a header unlike the stream's (an MPEG-1 Layer III header for 32 kHz here,
// where the stream is 44.1 kHz), which once ended the file there.
TEST(Refusing, AnMp3DamagedInItsMiddleLosesOnlyTheDamage) {
  if (!ADPTOOLS_SAME_LIBRARIES) GTEST_SKIP() << "built with the system's libraries: scripts/third_party.sh linux";
  TempDir dir;
  write_sound(dir / "song.mp3", {"", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1}, 20);
  Bytes mp3 = read_file(dir / "song.mp3");
  ASSERT_GT(mp3.size(), 40000u);
  std::minstd_rand random(7);
  const std::size_t middle = mp3.size() / 2;
  for (std::size_t i = 0; i < 4000; ++i) mp3[middle + i] = static_cast<std::uint8_t>(random() >> 8);
  const std::uint8_t other_stream[] = {0xFF, 0xFB, 0x98, 0xC0};
  for (std::size_t i = 0; i < 4; ++i) mp3[middle + 1000 + i] = other_stream[i];
  write_file(dir / "song.mp3", mp3);

  const RunResult failed = adptool(dir, {"encode", "--fast", "song.mp3"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.errors.find("adptool: song.mp3: damaged: 19."), std::string::npos) << failed.errors;
  const RunResult salvaged = adptool(dir, {"encode", "--fast", "--salvage", "song.mp3"});
  EXPECT_EQ(salvaged.status, 0) << salvaged.errors;
  EXPECT_NE(salvaged.output.find(" of 20.00 s could be read, salvaged"), std::string::npos) << salvaged.output;
  // 4,000 bytes of a 20 s file hold under half a second of it (two samples a byte).
  EXPECT_GT(fs::file_size(dir / "song.adp"), 19.5 * 22050 / 2) << salvaged.output;
}

// The advice on a low SNR is for sound: a placeholder of six samples gets
// none. A walk says of a file with no extension that it has none.
TEST(Encode, AdviceOnlyWhereItHelps) {
  TempDir dir;
  const std::vector<std::int16_t> loud_noise = {30000, -30000, 30000, -30000, 30000, -30000};
  write_file(dir / "tiny.wav", signals::wav_file(loud_noise));
  std::vector<std::int16_t> long_noise;
  for (int i = 0; i < 4000; ++i) long_noise.push_back(i % 2 == 0 ? 30000 : -30000);
  write_file(dir / "noise.wav", signals::wav_file(long_noise));
  const RunResult tiny = adptool(dir, {"encode", "--fast", "tiny.wav"});
  EXPECT_EQ(tiny.output.find("(low: "), std::string::npos) << tiny.output;
  const RunResult noise = adptool(dir, {"encode", "--fast", "noise.wav"});
  EXPECT_NE(noise.output.find("(low: "), std::string::npos) << noise.output;
  fs::create_directory(dir / "in");
  fs::copy_file(dir / "noise.wav", dir / "in/noise");
  const RunResult walk = adptool(dir, {"encode", "-v", "in", "-o", "out"});
  EXPECT_NE(walk.errors.find(": no sound-file extension"), std::string::npos) << walk.errors;
}

TEST(Batch, AnEmptyOutputNameIsAUsageError) {
  TempDir dir;
  fs::create_directory(dir / "in");
  write_file(dir / "in/a.wav", signals::wav_file(signals::generate(signals::Kind::speech, 2000, 5)));
  for (const char* command : {"encode", "decode", "downmix"}) {
    const RunResult result = adptool(dir, {command, "in", "-o", ""});
    EXPECT_EQ(result.status, 2) << command;
    EXPECT_NE(result.errors.find("an output name is needed"), std::string::npos) << result.errors;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in"}));
}

// Thousands of bad files of two kinds on every processor: each failure
// gives that file's own reason (the library's text for a failed open is
// one for the whole process).
TEST(Encode, EveryFailureInAParallelBatchGivesItsOwnReason) {
  TempDir dir;
  fs::create_directory(dir / "in");
  const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', '\n'};
  // A WAV header that says it has no channels.
  Bytes no_channels = {'R', 'I', 'F',  'F',  36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
                       0,   0,   0x22, 0x56, 0,  0, 0, 0, 0,   0,   0,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  constexpr int each = 1500;
  for (int i = 0; i < each; ++i) {
    write_file(dir / "in" / ("text" + std::to_string(i) + ".wav"), text);
    write_file(dir / "in" / ("none" + std::to_string(i) + ".wav"), no_channels);
  }
  const RunResult result = adptool(dir, {"encode", "-q", "in", "-o", "out"});
  EXPECT_EQ(result.status, 1);
  int lines = 0, wrong = 0;
  std::istringstream errors(result.errors);
  for (std::string line; std::getline(errors, line);) {
    ++lines;
    const bool is_text = line.starts_with(native("adptool: in/text"));
    const std::string reason = line.substr(line.find(".wav: ") + 6);
    wrong +=
        reason != (is_text ? "cannot read it (Format not recognised.)" : "cannot read it (Channel count is zero.)");
  }
  EXPECT_EQ(lines, 2 * each);
  EXPECT_EQ(wrong, 0) << result.errors.substr(0, 2000);
}

// Stereo: each channel encoded on its own from the decoder's start state,
// the first in the high nibble unless swapped. At --fast that is the greedy
// choice by definition; at the default level each channel decodes at least
// as close. The report gives each input channel's SNR, whichever nibble it
// went to, and adp2wav --stereo plays back the file's own channels.
TEST(Stereo, EncodeWritesEachChannelsCodesAndReportsEachChannel) {
  TempDir dir;
  const InputKind kind{"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2};
  write_sound(dir / "two.wav", kind, 1);
  std::vector<std::int16_t> channel[2] = {signals::generate(signals::Kind::speech, 22050, 1),
                                          signals::generate(signals::Kind::speech, 22050, 2)};
  std::vector<std::uint8_t> greedy_codes[2];
  double greedy_snr[2];
  for (int c = 0; c < 2; ++c) {
    std::vector<std::int16_t> from_zero = channel[c];
    from_zero[0] = 0;  // where the decoder starts
    greedy_codes[c] = adp::encode_samples(from_zero);
    ASSERT_EQ(greedy_codes[c].size(), 22049u);
  }
  RunOptions options = in_directory(dir);
  options.one_processor = true;
  for (const bool fast : {true, false}) {
    for (const bool swap : {false, true}) {
      SCOPED_TRACE(std::string(fast ? "--fast" : "default") + (swap ? ", swapped" : ", in order"));
      std::vector<std::string> arguments = {"encode", "--force", "--stereo", "two.wav", "-o", "two.adp"};
      if (swap) arguments.push_back("--swap-channels");
      if (fast) arguments.push_back("--fast");
      const RunResult result = adptool(dir, arguments, options);
      ASSERT_EQ(result.status, 0) << result.errors;
      const Bytes adp = read_file(dir / "two.adp");
      ASSERT_EQ(adp.size(), 16u + 22049);
      EXPECT_EQ(Bytes(adp.begin(), adp.begin() + 4), (Bytes{0x21, 0x56, 0, 0}));
      const Bytes block = data_block(adp);
      if (fast) {
        Bytes expected(22049);
        for (std::size_t j = 0; j < expected.size(); ++j) {
          const std::uint8_t high = greedy_codes[swap ? 1 : 0][j], low = greedy_codes[swap ? 0 : 1][j];
          expected[j] = static_cast<std::uint8_t>((high << 4) | low);
        }
        EXPECT_EQ(block, expected);
      }
      // Frames interleave the high nibble's channel and the low nibble's.
      const std::vector<std::int16_t> frames = decode_stereo_by_rule(block);
      const std::vector<double> reported = figures_after(result.output, ", 0 clipped, SNR ");
      ASSERT_EQ(reported.size(), 2u) << result.output;
      for (int c = 0; c < 2; ++c) {
        const std::size_t nibble = (c == 0) == !swap ? 0 : 1;
        std::vector<std::int16_t> played(22050);
        for (std::size_t f = 0; f < played.size(); ++f) played[f] = frames[2 * f + nibble];
        const double measured = snr_db(channel[c], played);
        EXPECT_NEAR(reported[c], measured, 0.051) << "channel " << c + 1 << ": " << result.output;
        if (fast) {
          greedy_snr[c] = measured;
        } else {
          EXPECT_GE(measured, greedy_snr[c]) << "channel " << c + 1;
        }
      }
      ASSERT_EQ(run_program(ADP2WAV_PATH, {"--stereo", "two.adp", "two-decoded.wav"}, in_directory(dir)).status, 0);
      const Bytes wav = read_file(dir / "two-decoded.wav");
      std::vector<std::int16_t> decoded;
      for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
        decoded.push_back(static_cast<std::int16_t>(wav[i] | (wav[i + 1] << 8)));
      EXPECT_EQ(decoded, frames);
    }
  }
}

TEST(Stereo, AMonoInputGoesToBothChannelsAndThreeChannelsAreRefused) {
  TempDir dir;
  write_sound(dir / "one.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1}, 0.5);
  write_sound(dir / "three.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 3}, 0.5);
  const RunResult result = adptool(dir, {"encode", "--stereo", "one.wav", "three.wav", "-o", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("adptool: three.wav: has 3 channels; a stereo ADP file holds two"), std::string::npos)
      << result.errors;
  const Bytes block = data_block(read_file(dir / "out/one.adp"));
  ASSERT_EQ(block.size(), 11024u);
  for (const std::uint8_t byte : block) ASSERT_EQ(byte >> 4, byte & 15);
  EXPECT_FALSE(fs::exists(dir / "out/three.adp"));
}

// Channels that carry the same codes mix to exactly that channel: a path
// with no error exists, and downmix finds it. A file it cannot read is
// named, and the others go on.
TEST(Stereo, DownmixOfAlikeChannelsIsExact) {
  TempDir dir;
  // Random codes: clamped at the rails, with ties the search alone need not
  // resolve the same way.
  const Bytes mono = signals::random_bytes(15000, 3);
  Bytes codes;
  for (const std::uint8_t byte : mono) {
    codes.push_back(static_cast<std::uint8_t>((byte >> 4) * 0x11));
    codes.push_back(static_cast<std::uint8_t>((byte & 15) * 0x11));
  }
  fs::create_directory(dir / "in");
  write_file(dir / "in/alike.adp", adp_file(codes));
  write_file(dir / "in/short.adp", Bytes(9, 0));
  const RunResult result = adptool(dir, {"downmix", "in", "-o", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find(native("adptool: in/short.adp: is shorter than the 16-byte ADP header")),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.output.find("SNR inf dB against the mix"), std::string::npos) << result.output;
  const std::vector<std::int16_t> channel = decode_mono_by_rule(mono);
  const std::vector<std::int16_t> mixed = decode_mono_by_rule(data_block(read_file(dir / "out/alike.mono.adp")));
  EXPECT_EQ(mixed, std::vector<std::int16_t>(channel.begin(), channel.begin() + mixed.size()));
}

// The layout guess, on files of both layouts made from generated sound.
TEST(Stereo, InfoGuessesTheLayout) {
  TempDir dir;
  for (const char* kind : {"speech", "music"}) {
    const InputKind stereo{"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2};
    write_sound(dir / (std::string(kind) + ".wav"), stereo, 1);
  }
  ASSERT_EQ(adptool(dir, {"encode", "-q", "--stereo", "speech.wav", "music.wav", "-o", "stereo"}).status, 0);
  ASSERT_EQ(adptool(dir, {"encode", "-q", "speech.wav", "music.wav", "-o", "mono"}).status, 0);
  const RunResult info =
      adptool(dir, {"info", "--json", "stereo/speech.adp", "stereo/music.adp", "mono/speech.adp", "mono/music.adp"});
  ASSERT_EQ(info.status, 0);
  std::vector<std::string> layouts;
  for (std::string::size_type at = 0; (at = info.output.find("\"layout\":\"", at)) != std::string::npos; at += 10) {
    layouts.push_back(info.output.substr(at + 10, info.output.find('"', at + 10) - at - 10));
  }
  EXPECT_EQ(layouts, (std::vector<std::string>{"stereo", "stereo", "mono", "mono"})) << info.output;
}

// decode --reference reads the reference as encode reads it (any format,
// mixed, resampled), so that it reports the figure encode reported.
TEST(DecodeAndInfo, TheReferenceIsReadAsEncodeReadsIt) {
  TempDir dir;
  write_sound(dir / "voice.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2}, 1);
  write_sound(dir / "voice.flac", {"", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2}, 1);
  const RunResult encoded = adptool(dir, {"encode", "voice.wav", "-o", "voice.adp"});
  ASSERT_EQ(encoded.status, 0) << encoded.errors;
  const double reported = figures_after(encoded.output, ", 0 clipped, SNR ").at(0);
  for (const char* reference : {"voice.wav", "voice.flac"}) {
    SCOPED_TRACE(reference);
    const RunResult decoded =
        adptool(dir, {"decode", "--force", "--reference", reference, "voice.adp", "-o", "back.wav"});
    ASSERT_EQ(decoded.status, 0) << decoded.errors;
    EXPECT_NEAR(figures_after(decoded.output, std::string("SNR against ") + reference + ": ").at(0), reported, 0.051)
        << decoded.output;
  }
}

// decode without --mono or --stereo takes the guessed layout, and says so;
// an undecided file is decoded as mono with a warning; downmix refuses a file
// that looks mono already, or may be mono, unless told.
TEST(Stereo, DecodeAndDownmixActOnTheLayoutGuess) {
  TempDir dir;
  write_sound(dir / "two.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2}, 1);
  ASSERT_EQ(adptool(dir, {"encode", "-q", "--stereo", "two.wav", "-o", "stereo.adp"}).status, 0);
  ASSERT_EQ(adptool(dir, {"encode", "-q", "two.wav", "-o", "mono.adp"}).status, 0);
  write_file(dir / "tiny.adp", adp_file({0x00, 0x00}));
  ASSERT_EQ(run_program(ADP2WAV_PATH, {"--stereo", "stereo.adp", "by-adp2wav.wav"}, in_directory(dir)).status, 0);
  const RunResult stereo = adptool(dir, {"decode", "stereo.adp", "-o", "stereo.wav"});
  EXPECT_EQ(stereo.status, 0) << stereo.errors;
  EXPECT_NE(stereo.output.find("stereo.adp -> stereo.wav (stereo, guessed): "), std::string::npos) << stereo.output;
  EXPECT_EQ(read_file(dir / "stereo.wav"), read_file(dir / "by-adp2wav.wav"));
  const RunResult mono = adptool(dir, {"decode", "mono.adp", "-o", "mono.wav"});
  EXPECT_NE(mono.output.find("(mono, guessed)"), std::string::npos) << mono.output;
  const RunResult tiny = adptool(dir, {"decode", "tiny.adp", "-o", "tiny.wav"});
  EXPECT_EQ(tiny.status, 0);
  EXPECT_NE(tiny.output.find("(mono, undecided)"), std::string::npos) << tiny.output;
  EXPECT_NE(tiny.errors.find("could not tell mono from stereo; decoding as mono (--mono or --stereo chooses)"),
            std::string::npos)
      << tiny.errors;
  EXPECT_NE(adptool(dir, {"decode", "--mono", "stereo.adp", "-o", "asked.wav"}).output.find("(mono, as asked)"),
            std::string::npos);

  const RunResult refused = adptool(dir, {"downmix", "mono.adp", "-o", "mixed.adp"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find("looks mono already; --force-layout decodes it as stereo anyway"), std::string::npos)
      << refused.errors;
  const RunResult undecided = adptool(dir, {"downmix", "tiny.adp", "-o", "tiny-mixed.adp"});
  EXPECT_EQ(undecided.status, 1);
  EXPECT_NE(undecided.errors.find("tiny.adp: may be mono (its layout is undecided); --force-layout decodes it as "
                                  "stereo anyway"),
            std::string::npos)
      << undecided.errors;
  EXPECT_FALSE(fs::exists(dir / "tiny-mixed.adp"));
  EXPECT_EQ(adptool(dir, {"downmix", "--force-layout", "mono.adp", "-o", "mixed.adp"}).status, 0);
  EXPECT_EQ(adptool(dir, {"downmix", "stereo.adp", "-o", "from-stereo.adp"}).status, 0);
}

// decode is adp2wav's decoding, for many files; info tells both layouts.
TEST(DecodeAndInfo, DecodeGivesAdp2wavsBytesAndInfoReportsTheFile) {
  TempDir dir;
  const Bytes block = signals::random_bytes(5001, 7);
  fs::create_directory(dir / "adp");
  write_file(dir / "adp/one.adp", adp_file(block));
  write_file(dir / "adp/two.ADP", adp_file(block, 9));
  ASSERT_EQ(run_program(ADP2WAV_PATH, {"adp/one.adp", "reference.wav"}, in_directory(dir)).status, 0);
  const RunResult decoded = adptool(dir, {"decode", "adp", "-o", "wav"});
  EXPECT_EQ(decoded.status, 0) << decoded.errors;
  EXPECT_EQ(read_file(dir / "wav/one.wav"), read_file(dir / "reference.wav"));
  EXPECT_EQ(read_file(dir / "wav/two.wav"), read_file(dir / "reference.wav"));
  EXPECT_NE(decoded.errors.find("gives 9 data bytes but 5001 follow it"), std::string::npos);

  const RunResult info = adptool(dir, {"info", "--json", "adp/one.adp", "adp/two.ADP", "missing.adp"});
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.output.find("{\"input\":\"adp/one.adp\",\"length_field\":5001,\"data_bytes\":5001,\"agree\":true,"
                             "\"mono_seconds\":0.454,\"stereo_seconds\":0.227,"),
            std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("\"length_field\":9,\"data_bytes\":5001,\"agree\":false"), std::string::npos);
  EXPECT_NE(info.errors.find("adptool: missing.adp: "), std::string::npos);
}

// 64-bit FNV-1a: enough to tell two encodings apart.
std::string digest(const Bytes& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Every build writes the same bytes: the Linux and the Windows builds (and
// the page, whose test compares its bytes with adptool's) encode these files
// to the digests recorded in tests/data/encoded_digests.txt, at every level,
// mono and stereo, so the decoders, the resampler, the mix and the search
// cannot differ between them. The lossless inputs are written here; the lossy
// ones are fixed files, among them real music from other encoders, long
// enough for a decoder's rounding to show. A change that is meant to change
// the bytes updates the table: the lines a failure prints are its new lines.
TEST(SameBytes, EveryBuildWritesTheRecordedBytes) {
  TempDir dir;
  fs::create_directory(dir / "in");
  const InputKind lossless[] = {{"wav16-44k-stereo", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                                {"wav24-48k", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1},
                                {"float-32k", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32000, 1},
                                {"extensible-44k-stereo", "wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, 2},
                                {"rf64-22k-stereo", "rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 22050, 2},
                                {"aiff-11k", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 11025, 1},
                                {"flac-96k-stereo", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 2},
                                {"wav-16k-six", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 6}};
  for (const InputKind& kind : lossless) {
    write_sound(dir / "in" / (std::string(kind.name) + "." + kind.extension), kind, 1);
  }
  // Lossy files decode to the recorded samples only through the libraries
  // built from the same sources with the same options on every platform.
  const bool lossy = ADPTOOLS_SAME_LIBRARIES;
  std::set<std::string> lossy_outputs;
  for (const auto& entry : fs::directory_iterator(utf8_path(ENCODING_FIXTURES))) {
    lossy_outputs.insert(utf8_name(fs::path(entry.path().filename()).replace_extension(".adp")));
    if (lossy) fs::copy_file(entry.path(), dir / "in" / entry.path().filename());
  }
  std::map<std::string, std::string> recorded;  // "level layout name" -> digest
  {
    const Bytes table = read_file(utf8_path(ENCODED_DIGESTS));
    std::istringstream lines(std::string(table.begin(), table.end()));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string level, layout, name, hash;
      if (line.starts_with("#") || !(words >> level >> layout >> name >> hash)) continue;
      if (lossy || !lossy_outputs.contains(name)) recorded[level + " " + layout + " " + name] = hash;
    }
  }
  std::string differing;
  std::size_t compared = 0;
  for (const char* level : {"fast", "default", "best", "shaped"}) {
    for (const char* layout : {"mono", "stereo"}) {
      const std::string out = std::string("out-") + level + "-" + layout;
      std::vector<std::string> arguments = {"encode", "-q", "in", "-o", out};
      if (std::string(level) != "default") arguments.push_back(std::string("--") + level);
      if (std::string(layout) == "stereo") arguments.push_back("--stereo");
      const RunResult result = adptool(dir, arguments);
      // Six channels make no stereo file: the one refusal.
      EXPECT_EQ(result.status, std::string(layout) == "stereo" ? 1 : 0) << result.errors;
      for (const auto& entry : fs::directory_iterator(dir / out)) {
        const std::string name = utf8_name(entry.path().filename());
        const std::string key = std::string(level) + " " + layout + " " + name;
        const std::string made = digest(read_file(entry.path()));
        ++compared;
        if (recorded[key] != made) differing += key + " " + made + "\n";
      }
    }
  }
  EXPECT_EQ(compared, recorded.size());
  EXPECT_TRUE(differing.empty()) << "these cases (level, layout, output) differ from the table:\n" << differing;
}

// The mathematical functions the decoders and the resampler make their
// tables with are one implementation on every platform (musl's, which the
// page's C library is too): glibc's and MinGW's own give other last bits
// for some of these arguments (19 and 26 of them), which the digests above
// need not meet. The arguments are those of such tables.
TEST(SameBytes, TheMathematicalFunctionsAreTheSameEverywhere) {
  if (!ADPTOOLS_SAME_LIBRARIES) GTEST_SKIP() << "built with the system's libraries: scripts/third_party.sh linux";
  std::vector<double> values;
  for (int i = 0; i < 8207; ++i) values.push_back(std::pow(double(i), 4.0 / 3.0));
  for (int i = -256; i < 378; ++i) values.push_back(std::pow(2.0, -0.25 * (i + 210)));
  for (int i = 0; i < 64; ++i) values.push_back(std::pow(2.0, -0.5 * i));
  for (int i = 0; i < 36; ++i) values.push_back(std::cos(std::numbers::pi * i / 72.0));
  for (int i = 0; i < 36; ++i) {
    values.push_back(std::sin(std::numbers::pi / 36.0 * (i + 0.5)));
    values.push_back(std::cos(std::numbers::pi / 72.0 * (2 * i + 1 + 18)));
  }
  for (int i = 0; i < 16; ++i) values.push_back(std::tan(i * std::numbers::pi / 12.0));
  for (int i = 0; i < 64; ++i) {
    values.push_back(std::cos(std::numbers::pi * (2 * i + 1) / (4.0 * 64)));
    values.push_back(1.0 / (2.0 * std::cos(std::numbers::pi * (2 * i + 1) / 64.0)));
  }
  for (int i = 0; i < 100; ++i) {
    values.push_back(std::exp(-0.01 * i));
    values.push_back(std::log(1.0 + i));
    values.push_back(std::atan(0.1 * i));
  }
  Bytes bytes;
  for (const double value : values) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
  }
  EXPECT_EQ(digest(bytes), "5b66e1e7c72c64a1");
}

// Windows habits in arguments, as rules: a quoted folder typed with a
// backslash at its end (the runtime takes `\"` for a quote inside the name
// and runs on into the next arguments), and a path typed in its long form.
TEST(Arguments, WindowsHabitsAreMended) {
  using Arguments = std::vector<std::string>;
  for (const auto& [given, meant] : std::vector<std::pair<Arguments, Arguments>>{
           {{"encode", "C:\\My Sounds\" -o out"}, {"encode", "C:\\My Sounds\\", "-o", "out"}},
           {{"encode", "C:\\My Sounds\""}, {"encode", "C:\\My Sounds\\"}},
           {{"C:\\A\" D:\\B\""}, {"C:\\A\\", "D:\\B\\"}},
           {{"encode", "C:\\A\"\t -o\t\tout\\"}, {"encode", "C:\\A\\", "-o", "out\\"}},
           {{"encode", "plain.wav", "-o", "out\\"}, {"encode", "plain.wav", "-o", "out\\"}}}) {
    EXPECT_EQ(platform::mend_quoted_backslashes(given), meant) << given[0];
  }
  for (const auto& [given, meant] : std::vector<std::pair<std::string, std::string>>{
           {"\\\\?\\C:\\Mods\\a.wav", "C:\\Mods\\a.wav"},
           {"\\\\?\\UNC\\server\\share\\a.wav", "\\\\server\\share\\a.wav"},
           {"\\\\server\\share\\a.wav", "\\\\server\\share\\a.wav"},
           {"\\\\?\\Volume{x}\\a.wav", "\\\\?\\Volume{x}\\a.wav"},
           {"--gain", "--gain"}}) {
    EXPECT_EQ(platform::without_long_path_prefix(given), meant);
  }
}

#ifdef _WIN32

// The Windows shell leaves `*.wav` to the program: adptool expands it, in
// name order, for its inputs only; a pattern that matches nothing is no
// such file.
TEST(Windows, WildcardsInInputsAreExpanded) {
  TempDir dir;
  fs::create_directory(dir / "sounds");
  for (const char* name : {"sounds/b.wav", "sounds/a.wav", "sounds/notes.txt"}) {
    write_sound(dir / name, {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.1);
  }
  const RunResult matched = adptool(dir, {"encode", "--fast", "sounds\\*.wav", "-o", "out"});
  EXPECT_EQ(matched.status, 0) << matched.errors;
  EXPECT_NE(matched.output.find("2 encoded, 0 failed"), std::string::npos) << matched.output;
  EXPECT_LT(matched.output.find("a.wav"), matched.output.find("b.wav")) << matched.output;
  const RunResult none = adptool(dir, {"encode", "--fast", "sounds\\*.flac", "-o", "out"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.errors.find("sounds\\*.flac: no such file or folder"), std::string::npos) << none.errors;
}
// What a Windows user types: backslashes, a drive letter, NUL as an output.
TEST(Windows, BackslashesDriveLettersAndNul) {
  TempDir dir;  // under %TEMP%: a path with a drive letter
  fs::create_directories(dir / "in/sub");
  write_sound(dir / "in/sub/a.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, 0.5);
  const std::string absolute = utf8_name((dir.path() / "in").make_preferred());
  ASSERT_EQ(absolute[1], ':') << absolute;
  const RunResult walked = adptool(dir, {"encode", "--fast", absolute, "-o", "out\\deep"});
  EXPECT_EQ(walked.status, 0) << walked.errors;
  EXPECT_NE(walked.output.find(absolute + "\\sub\\a.wav -> out\\deep\\sub\\a.adp: "), std::string::npos)
      << walked.output;
  EXPECT_TRUE(fs::exists(dir / "out/deep/sub/a.adp"));
  // A path from the drive's root with forward slashes is a path, not an
  // option ("/x" is one to many Windows programs). Wine takes such a path
  // for a path of the host's, so the one here names nothing on either.
  const RunResult slashes = adptool(dir, {"encode", "--fast", "/nowhere/a.wav", "-o", "out\\rooted.adp"});
  EXPECT_EQ(slashes.status, 1);
  EXPECT_NE(slashes.errors.find("adptool: /nowhere/a.wav: no such file or folder"), std::string::npos)
      << slashes.errors;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"encode", "--fast", "in\\sub\\a.wav", "-o", "NUL"},
        {"decode", "--mono", "out\\deep\\sub\\a.adp", "-o", "NUL"},
        {"downmix", "--force-layout", "out\\deep\\sub\\a.adp", "-o", "nul"}}) {
    SCOPED_TRACE(arguments[0]);
    const RunResult result = adptool(dir, arguments);
    EXPECT_EQ(result.status, 0) << result.errors;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in", "out"}));
}

// Names in any script, and paths longer than the old limit of 260
// characters, as inputs, as folders walked and as outputs.
TEST(Windows, NamesInAnyScriptAndLongPaths) {
  TempDir dir;
  const fs::path folder = dir.path() / utf8_path(
                                           "\xc3\x9c"
                                           "berspur/\xe9\x9f\xb3\xe5\xa3\xb0");
  fs::create_directories(folder);
  write_sound(folder / utf8_path("gr\xc3\xb6\xc3\x9f"
                                 "e.wav"),
              {"", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1}, 0.5);
  const RunResult named = adptool(dir, {"encode", "--fast",
                                        "\xc3\x9c"
                                        "berspur",
                                        "-o", "Ausgabe"});
  EXPECT_EQ(named.status, 0) << named.errors;
  EXPECT_NE(named.output.find("Ausgabe\\\xe9\x9f\xb3\xe5\xa3\xb0\\gr\xc3\xb6\xc3\x9f"
                              "e.adp: 48000 Hz"),
            std::string::npos)
      << named.output;
  EXPECT_TRUE(fs::exists(dir.path() / utf8_path("Ausgabe/\xe9\x9f\xb3\xe5\xa3\xb0/gr\xc3\xb6\xc3\x9f"
                                                "e.adp")));

  fs::path deep = dir.path();
  while (deep.native().size() < 300) deep /= "a-folder-with-a-rather-long-name";
  fs::create_directories(deep);
  write_sound(deep / "long.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.5);
  const std::string input = utf8_name((deep / "long.wav").make_preferred());
  ASSERT_GT(input.size(), 300u);
  const RunResult beside = adptool(dir, {"encode", "--fast", input});
  EXPECT_EQ(beside.status, 0) << beside.errors;
  EXPECT_TRUE(fs::exists(deep / "long.adp"));
  const RunResult back = adptool(dir, {"decode", "--mono", input.substr(0, input.size() - 3) + "adp", "-o", "x.wav"});
  EXPECT_EQ(back.status, 0) << back.errors;
  const std::string top = utf8_name(dir.path() / "a-folder-with-a-rather-long-name");
  const RunResult walked = adptool(dir, {"info", top});
  EXPECT_EQ(walked.status, 0) << walked.errors;
  // A walk into a deeper folder still: every folder on the way is made.
  const RunResult mirrored = adptool(dir, {"encode", "--fast", top, "-o", utf8_name(deep / "copy")});
  EXPECT_EQ(mirrored.status, 0) << mirrored.errors;
  EXPECT_TRUE(
      fs::exists(deep / "copy" / fs::relative(deep, dir.path() / "a-folder-with-a-rather-long-name") / "long.adp"));
}

// What cmd passes for what a Windows user types: a quoted folder ending in
// a backslash, a path in its long form; and a file another program holds
// open is said to be in use, input or output, the output left as it was.
TEST(Windows, PathsAsTypedAndFilesInUse) {
  TempDir dir;
  fs::create_directories(dir / "My Sounds");
  write_sound(dir / "My Sounds/a.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1}, 0.2);
  const std::string folder = utf8_name((dir.path() / "My Sounds").make_preferred());
  RunOptions typed;
  typed.typed_arguments = "encode --fast \"" + folder + "\\\" -o out";
  const RunResult quoted = adptool(dir, {}, typed);
  EXPECT_EQ(quoted.status, 0) << quoted.errors;
  EXPECT_TRUE(fs::exists(dir / "out/a.adp"));
  const RunResult long_form = adptool(dir, {"encode", "--fast", "\\\\?\\" + folder, "-o", "\\\\?\\" + folder});
  EXPECT_EQ(long_form.status, 0) << long_form.errors;
  EXPECT_NE(long_form.output.find(folder + "\\a.wav -> " + folder + "\\a.adp"), std::string::npos) << long_form.output;
  EXPECT_TRUE(fs::exists(dir / "My Sounds/a.adp"));
  const RunResult into = adptool(dir, {"encode", "--fast", "My Sounds\\a.wav", "-o", "fresh\\"});
  EXPECT_EQ(into.status, 0) << into.errors;
  EXPECT_TRUE(fs::exists(dir / "fresh/a.adp"));

  const Bytes before = read_file(dir / "out/a.adp");
  {
    const HANDLE held = CreateFileW((dir.path() / "My Sounds/a.wav").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const RunResult input = adptool(dir, {"encode", "--fast", "My Sounds\\a.wav", "-o", "other.adp"});
    CloseHandle(held);
    EXPECT_EQ(input.status, 1);
    EXPECT_NE(input.errors.find("cannot read it (in use by another program)"), std::string::npos) << input.errors;
  }
  {
    const HANDLE held = CreateFileW((dir.path() / "out/a.adp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const RunResult output = adptool(dir, {"encode", "-f", "My Sounds\\a.wav", "-o", "out\\a.adp"});
    CloseHandle(held);
    EXPECT_EQ(output.status, 1);
    EXPECT_NE(output.errors.find("cannot write out\\a.adp (in use by another program)"), std::string::npos)
        << output.errors;
  }
  EXPECT_EQ(read_file(dir / "out/a.adp"), before);
}

// Each program shows its icon in Explorer and its version under Properties,
// from VERSION.
TEST(Windows, EachProgramCarriesItsIconAndVersion) {
  for (const char* program : {ADPTOOL_PATH, WAVSQUASH_PATH, CHANMERGE_PATH, ADP2WAV_PATH}) {
    SCOPED_TRACE(program);
    const std::wstring path = utf8_path(program).wstring();
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    wchar_t* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\FileVersion", reinterpret_cast<void**>(&text),
                               &length));
    EXPECT_EQ(std::wstring(text), utf8_path(ADPTOOLS_VERSION).wstring());
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string version = ADPTOOLS_VERSION;
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), std::stoul(version));
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), std::stoul(version.substr(version.find('.') + 1)));
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
    FreeLibrary(module);
  }
}

// Ctrl-Break (as Ctrl-C, or closing the console window) in the middle of a
// batch: no temporary file is left.
TEST(Windows, AnInterruptedBatchLeavesNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir / "in");
  for (int i = 0; i < 12; ++i) {
    write_sound(dir / "in" / ("take" + std::to_string(i) + ".wav"),
                {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2}, 20);
  }
  RunOptions options;
  options.one_processor = true;
  options.interrupt = RunOptions::Interrupt{0, "take2", 0};
  const RunResult result = adptool(dir, {"encode", "in", "-o", "out"}, options);
  if (!result.interrupt_sent) GTEST_SKIP() << "no console to send Ctrl-Break through";
  EXPECT_EQ(static_cast<unsigned>(result.status), 0xC000013Au) << "ended by Ctrl-Break: " << result.status;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (is_temporary_name(entry.path().filename().string())) left.push_back(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_LT(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 12);
}
#endif

}  // namespace
