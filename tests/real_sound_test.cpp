// adptool on recordings that nobody here made (Debian's desktop sounds, and
// a game's effects where installed): what must hold for every input, checked
// where generated signals never reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adptool_support.hpp"
#include "adp/adp.hpp"
#include "decode_file.hpp"
#include "segmental_snr.hpp"
#ifdef ADPTOOLS_NOISE_TO_MASK
#include "noise_to_mask.hpp"
#endif

namespace {

using namespace adptool_testing;

std::vector<fs::path> real_recordings() {
  std::vector<fs::path> found;
  for (const char* folder : {"/usr/share/sounds/freedesktop/stereo", "/usr/share/games/supertux2/sounds"}) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".oga" || extension == ".wav" || extension == ".ogg") {
        found.push_back(fs::canonical(entry.path()));  // some are links to others
      }
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// A folder of links to them, one name each.
void link_into(const fs::path& folder, const std::vector<fs::path>& recordings) {
  fs::create_directory(folder);
  for (std::size_t k = 0; k < recordings.size(); ++k) {
    fs::create_symlink(recordings[k], folder / (std::to_string(k) + recordings[k].extension().string()));
  }
}

// Every level keeps, at each instant, the lowest of the codes that lead to
// the same next state, mono and stereo; and so the layout guess, which
// builds on that, never takes one layout for the other, and decides all but
// a few in a hundred files (most of these sounds are mono, so their stereo
// files hold one sound twice).
TEST(RealRecordings, NoLevelWritesARedundantCodeAndTheLayoutIsNeverMistaken) {
  const std::vector<fs::path> recordings = real_recordings();
  if (recordings.empty()) GTEST_SKIP() << "no real recordings here: apt-get install sound-theme-freedesktop";
  TempDir dir;
  link_into(dir / "in", recordings);
  for (const char* level : {"--fast", "", "--best", "--shaped"}) {
    for (const bool stereo : {false, true}) {
      const std::string name = std::string(stereo ? "stereo" : "mono") + (*level ? level : "--normal");
      SCOPED_TRACE(name);
      std::vector<std::string> arguments = {"encode", "-q", "in", "-o", name};
      if (*level) arguments.push_back(level);
      if (stereo) arguments.push_back("--stereo");
      const RunResult encoded = adptool(dir, arguments);
      ASSERT_EQ(encoded.status, 0) << encoded.errors;
      std::size_t files = 0;
      for (const fs::directory_entry& entry : fs::directory_iterator(dir / name)) {
        ++files;
        EXPECT_EQ(first_redundant_code(data_block(read_file(entry.path())), stereo), "") << entry.path().filename();
      }
      EXPECT_EQ(files, recordings.size());
      const RunResult info = adptool(dir, {"info", "--json", name});
      ASSERT_EQ(info.status, 0) << info.errors;
      const std::string wrong = std::string("\"layout\":\"") + (stereo ? "mono" : "stereo") + "\"";
      EXPECT_EQ(info.output.find(wrong), std::string::npos) << info.output;
      // Of the files of 0.1 s or more, hardly any is left undecided.
      const std::string length_key = std::string("\"") + (stereo ? "stereo" : "mono") + "_seconds\":";
      std::size_t long_enough = 0, undecided = 0;
      std::istringstream lines(info.output);
      for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(length_key);
        if (at == std::string::npos || std::stod(line.substr(at + length_key.size())) < 0.1) continue;
        ++long_enough;
        undecided += line.find("\"layout\":\"undecided\"") != std::string::npos;
      }
      EXPECT_GT(long_enough, recordings.size() / 2);
      EXPECT_LE(undecided * 50, long_enough) << info.output;
    }
  }
}

// The first 0.1 s of a stereo file: most are told by a redundant code in
// the mono reading, and of the rest many by their channels moving alike (a
// mono sound made stereo holds one code twice in every byte).
TEST(RealRecordings, AShortStereoFileIsToldByItsChannelsMovingAlike) {
  const std::vector<fs::path> recordings = real_recordings();
  if (recordings.empty()) GTEST_SKIP() << "no real recordings here: apt-get install sound-theme-freedesktop";
  TempDir dir;
  link_into(dir / "in", recordings);
  ASSERT_EQ(adptool(dir, {"encode", "-q", "--stereo", "in", "-o", "stereo"}).status, 0);
  fs::create_directory(dir / "cut");
  const std::size_t bytes = 2205;  // 0.1 s of stereo
  std::size_t cut = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir / "stereo")) {
    const Bytes block = data_block(read_file(entry.path()));
    if (block.size() <= bytes) continue;
    write_file(dir / "cut" / entry.path().filename(), adp_file(Bytes(block.begin(), block.begin() + bytes)));
    ++cut;
  }
  const RunResult info = adptool(dir, {"info", "cut"});
  ASSERT_EQ(info.status, 0) << info.errors;
  std::size_t undecided = 0, alike = 0;
  for (std::size_t at = 0; (at = info.output.find("layout undecided", at)) != std::string::npos; ++at) ++undecided;
  for (std::size_t at = 0; (at = info.output.find("stereo: its channels move alike", at)) != std::string::npos; ++at) {
    ++alike;
  }
  EXPECT_EQ(info.output.find("mono: read as stereo"), std::string::npos) << info.output;
  EXPECT_GE(alike * 20, cut) << info.output;
  EXPECT_LE(undecided * 20, cut) << info.output;
}

// Through a pipe each recording gives the bytes it gives from its file: the
// stream is read as the file is, whatever its format.
TEST(RealRecordings, ThroughAPipeEachGivesTheBytesOfItsFile) {
  const std::vector<fs::path> recordings = real_recordings();
  if (recordings.empty()) GTEST_SKIP() << "no real recordings here: apt-get install sound-theme-freedesktop";
  TempDir dir;
  for (std::size_t k = 0; k < recordings.size(); k += 3) {
    SCOPED_TRACE(recordings[k].string());
    ASSERT_EQ(adptool(dir, {"encode", "-q", "-f", recordings[k].string(), "-o", "file.adp"}).status, 0);
    RunOptions through_pipe;
    through_pipe.input = RunOptions::Input::bytes;
    const Bytes sound = read_file(recordings[k]);
    through_pipe.input_bytes.assign(sound.begin(), sound.end());
    const RunResult piped = adptool(dir, {"encode", "-q", "-f", "-", "-o", "piped.adp"}, through_pipe);
    ASSERT_EQ(piped.status, 0) << piped.errors;
    EXPECT_EQ(read_file(dir / "piped.adp"), read_file(dir / "file.adp"));
  }
}

// A recording made 22050 Hz mono 16-bit is read as it is, straight into the
// signal; the same samples as floats go the whole way, through floats and
// the rounding: both give one file's bytes, at the fast and the default
// level, and so do all of them joined into one long file.
TEST(RealRecordings, AtTheAdpRateTheirSixteenBitsGiveTheBytesOfTheirFloats) {
  const std::vector<fs::path> recordings = real_recordings();
  if (recordings.empty()) GTEST_SKIP() << "no real recordings here: apt-get install sound-theme-freedesktop";
  TempDir dir;
  for (std::size_t k = 0; k < recordings.size(); k += 4) {
    SCOPED_TRACE(recordings[k].string());
    const std::vector<std::int16_t> samples = expected_signal(recordings[k]);
    write_adp_rate_wav(dir / "as_it_is.wav", samples, false);
    write_adp_rate_wav(dir / "floats.wav", samples, true);
    for (const char* level : {"--fast", "--gain=0"}) {
      for (const char* name : {"as_it_is", "floats"}) {
        ASSERT_EQ(adptool(dir, {"encode", "-q", "-f", level, std::string(name) + ".wav"}).status, 0);
      }
      EXPECT_EQ(read_file(dir / "as_it_is.adp"), read_file(dir / "floats.adp")) << level;
    }
  }
  // All of them one after another, over and over, for 100 s: long enough to
  // be read in parts on threads, whose seams fall inside real sound.
  std::vector<std::int16_t> joined;
  for (std::size_t k = 0; joined.size() < 22050 * 100; k = (k + 1) % recordings.size()) {
    const std::vector<std::int16_t> samples = expected_signal(recordings[k]);
    joined.insert(joined.end(), samples.begin(), samples.end());
  }
  write_adp_rate_wav(dir / "joined.wav", joined, false);
  write_adp_rate_wav(dir / "joined-floats.wav", joined, true);
  for (const char* name : {"joined", "joined-floats"}) {
    ASSERT_EQ(adptool(dir, {"encode", "-q", "--fast", std::string(name) + ".wav"}).status, 0);
  }
  EXPECT_EQ(read_file(dir / "joined.adp"), read_file(dir / "joined-floats.adp"));
}

// The segmental SNR of a mono block, decoded, against the signal.
double segmental_snr_of(const std::vector<std::int16_t>& samples, std::span<const std::uint8_t> block) {
  std::vector<std::int16_t> decoded(adp::mono_sample_count(block.size()));
  adp::decode_mono(block, decoded);
  return segmental_snr(samples, decoded);
}

// The search's joins never leave a quiet passage worse than the greedy
// choice: in segmental SNR, which weighs a quiet frame as much as a loud
// one, no level is below --fast on any of these recordings.
TEST(RealRecordings, NoLevelsQuietFramesAreWorseThanTheGreedyChoices) {
  const std::vector<fs::path> recordings = real_recordings();
  if (recordings.empty()) GTEST_SKIP() << "no real recordings here: apt-get install sound-theme-freedesktop";
  for (std::size_t k = 0; k < recordings.size(); k += 2) {
    SCOPED_TRACE(recordings[k].string());
    const std::vector<std::int16_t> samples = expected_signal(recordings[k]);
    const auto segmental = [&](adp::SearchLevel level) {
      return segmental_snr_of(samples, adp::encode_from_start(samples, level, 4).block);
    };
    const double greedy = segmental(adp::SearchLevel::fast);
    EXPECT_GE(segmental(adp::SearchLevel::normal), greedy);
    EXPECT_GE(segmental(adp::SearchLevel::best), greedy);
  }
}

// A level's block searched through the segments' own steps, as the page
// runs them: in the plan's segments, or in one (no joins).
std::vector<std::uint8_t> searched_block(const std::vector<std::int16_t>& samples, adp::SearchLevel level,
                                         bool in_one_segment) {
  adp::SearchOptions options;
  options.level = level;
  if (in_one_segment) options.segment_codes = samples.size();
  adp::SegmentedSearch search(samples.size(), options);
  std::vector<std::uint8_t> block(adp::data_block_size(samples.size()));
  for (std::size_t s = 0; s < search.segments(); ++s) {
    const adp::SampleRange range = search.reads(s);
    search.join(search.search(s, std::span(samples).subspan(range.begin, range.end - range.begin)), samples, block);
  }
  search.finish(samples, block);
  return block;
}

// The joins cost the quiet frames next to nothing: in segmental SNR, each
// level's search of these recordings in segments loses 0.02 dB or less on
// average against its search in one segment, and no recording 0.3 dB.
// (Where joins left the two paths' offset standing through quiet tails,
// short effects lost up to 0.5 dB at --best, 0.03 dB on average.)
TEST(RealRecordings, JoiningSegmentsCostsTheQuietFramesNextToNothing) {
  const std::vector<fs::path> recordings = real_recordings();
  if (recordings.empty()) GTEST_SKIP() << "no real recordings here: apt-get install sound-theme-freedesktop";
  for (const adp::SearchLevel level : {adp::SearchLevel::normal, adp::SearchLevel::best}) {
    SCOPED_TRACE(adp::level_name(level));
    // A recording a task, on a few threads: under the sanitizers this is
    // the suite's longest test.
    std::vector<double> losses(recordings.size());
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, 8u); ++t) {
      threads.emplace_back([&] {
        for (std::size_t k; (k = next++) < recordings.size();) {
          const std::vector<std::int16_t> samples = expected_signal(recordings[k]);
          losses[k] = segmental_snr_of(samples, searched_block(samples, level, true)) -
                      segmental_snr_of(samples, searched_block(samples, level, false));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t k = 0; k < recordings.size(); ++k) EXPECT_LE(losses[k], 0.3) << recordings[k];
    double lost = 0;
    for (const double loss : losses) lost += loss;
    EXPECT_LE(lost / static_cast<double>(recordings.size()), 0.02);
  }
}

// The shaped level's noise stands lower under what the sound masks than
// --best's: by the noise-to-mask ratio of the benchmarks' model
// (noise_to_mask.hpp), below --best's on all but a few of these recordings
// (5 of 52, short effects whose spectrum changes faster than the weights
// follow) and by 2 dB or more at the median, while its plain error, as it
// trades, is larger (on all of them).
TEST(RealRecordings, TheShapedLevelsNoiseIsBetterMaskedThanTheBestLevels) {
#ifndef ADPTOOLS_NOISE_TO_MASK
  GTEST_SKIP() << "built without FFTW: apt-get install libfftw3-dev";
#else
  const std::vector<fs::path> recordings = real_recordings();
  if (recordings.empty()) GTEST_SKIP() << "no real recordings here: apt-get install sound-theme-freedesktop";
  std::vector<double> gains;
  std::size_t louder = 0;
  for (std::size_t k = 1; k < recordings.size(); k += 2) {
    const std::vector<std::int16_t> samples = expected_signal(recordings[k]);
    struct Noise {
      double to_mask;
      std::uint64_t squared;
    };
    const auto noise = [&](adp::SearchLevel level) {
      const adp::Encoding encoded = adp::encode_from_start(samples, level, 4);
      std::vector<std::int16_t> decoded(adp::mono_sample_count(encoded.block.size()));
      adp::decode_mono(encoded.block, decoded);
      return Noise{noise_to_mask(samples, decoded), encoded.decoded.squared_error()};
    };
    const Noise best = noise(adp::SearchLevel::best), shaped = noise(adp::SearchLevel::shaped);
    gains.push_back(best.to_mask - shaped.to_mask);
    louder += shaped.squared > best.squared;
  }
  ASSERT_FALSE(gains.empty());
  const auto worse = std::count_if(gains.begin(), gains.end(), [](double gain) { return gain < 0; });
  EXPECT_LE(static_cast<std::size_t>(worse) * 10, gains.size());
  std::sort(gains.begin(), gains.end());
  EXPECT_GE(gains[gains.size() / 2], 2.0);
  EXPECT_GT(louder * 4, gains.size() * 3);
#endif
}

// adp2wav and adptool decode take the data block in pieces (8 MiB), each
// decoded from the state the one before ended in: in pieces of 997 bytes,
// across dozens of boundaries a file, real sound decodes to the bytes of
// one whole decoding, mono and stereo, on one thread and on four.
TEST(RealRecordings, DecodingInPiecesGivesTheBytesOfOneWholeDecoding) {
  const std::vector<fs::path> recordings = real_recordings();
  if (recordings.empty()) GTEST_SKIP() << "no real recordings here: apt-get install sound-theme-freedesktop";
  TempDir dir;
  std::size_t boundaries = 0;
  for (std::size_t k = 0; k < recordings.size(); k += 5) {
    SCOPED_TRACE(recordings[k].string());
    for (const bool stereo : {false, true}) {
      std::vector<std::string> arguments = {"encode", "-q", "-f", recordings[k].string(), "-o", "sound.adp"};
      if (stereo) arguments.push_back("--stereo");
      ASSERT_EQ(adptool(dir, arguments).status, 0);
      decoding::DecodeRequest request;
      request.input = (dir / "sound.adp").string();
      request.stereo = stereo;
      request.output = (dir / "whole.wav").string();
      decoding::decode_file(request, [](const std::string&) {});
      for (const unsigned threads : {1u, 4u}) {
        request.output = (dir / "pieces.wav").string();
        request.piece_bytes = 997;
        request.threads = threads;
        decoding::decode_file(request, [](const std::string&) {});
        EXPECT_EQ(read_file(dir / "pieces.wav"), read_file(dir / "whole.wav")) << (stereo ? "stereo" : "mono");
      }
      boundaries += (fs::file_size(dir / "sound.adp") - adp::header_size) / 997;
    }
  }
  EXPECT_GT(boundaries, 100u);
}

}  // namespace
