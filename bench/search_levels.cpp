// search_levels: the quality search's levels against the greedy choice
// (--fast), on real recordings and on the project's generated signals.
//
// Real material, from Debian's packages (bench/search_levels.sh installs
// them): sound-theme-freedesktop's spoken channel names (speech) and its
// other sounds (effects), supertux-data's sounds (effects), its speech and
// its music (the first 30 s of each track). Each file is read as adptool reads it
// (22050 Hz mono, 16 bits). The gain of a file is its SNR at a level minus
// its SNR at --fast, and likewise in segmental SNR (see segmental_snr); the
// tables give per class the median, the quartiles and the least, and each level's speed on one thread and on every
// processor (on the music, joined, and on files of one second of it),
// against the targets.
//
//   search_levels [quick]
//   search_levels limit [width]
//   search_levels nmr [quick]
//
// `quick` takes every fourth file and times less. `limit` measures how far
// each level is from the best path there is: against a very wide beam
// (`width` states, default 1024, every code tried from each, only equal
// states merged, the file searched whole from the decoder's start) on up to
// 20 files of each class (music: its first 10 s), each level's shortfall in
// SNR, per class, and what the beam gained over a quarter of its width (how
// close to the limit it is itself). It takes minutes. `nmr` gives every
// level's noise-to-mask ratio (noise_to_mask.hpp) beside its SNR per class,
// and the shaped level's against --best's, with their times on one thread,
// against that level's targets.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "adp/adp.hpp"
#include "beam_search.hpp"
#include "encoder.hpp"
#include "search_encoder.hpp"
#include "threads.hpp"
#include "audio/mono_signal.hpp"
#include "platform/processors.hpp"
#include "noise_to_mask.hpp"
#include "segmental_snr.hpp"
#include "signals.hpp"

namespace {

namespace fs = std::filesystem;

// One recording or generated signal. The kind selects its row in the table, and the prefix
// "generated" keeps it out of the figures for real recordings.
struct Sound {
  std::string name;
  std::string kind;  // speech, effects, music; generated speech, generated music
  std::vector<std::int16_t> samples;
};

// SNR in dB from the summed squared error; the first sample is left out of the signal's energy.
// Samples 5, 300, 400 with an error of 2,500 give 250,000 / 2,500 = 100, so 20 dB. An error of 0
// would divide by zero and counts as 200 dB.
double snr(const std::vector<std::int16_t>& samples, std::uint64_t error) {
  double signal = 0;
  for (std::size_t k = 1; k < samples.size(); ++k) signal += double(samples[k]) * samples[k];
  return error == 0 ? 200 : 10 * std::log10(signal / double(error));
}

std::uint64_t squared_error(const std::vector<std::int16_t>& samples, adp::SearchLevel level, unsigned threads,
                            double* seconds = nullptr, std::vector<std::uint8_t>* encoded = nullptr,
                            bool in_one_segment = false) {
  std::vector<std::uint8_t> block(adp::data_block_size(samples.size()));
  adp::SearchOptions options;
  options.level = level;
  options.threads = threads;
  if (in_one_segment) options.segment_codes = samples.size();
  const auto start = std::chrono::steady_clock::now();
  const adp::SearchStats stats = adp::search_encode(samples, block, options);
  if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (encoded) *encoded = std::move(block);
  return stats.squared_error;
}

// Segmental SNR (segmental_snr.hpp) of the game decoder's decoding of `block`.
double segmental_snr(const std::vector<std::int16_t>& samples, const std::vector<std::uint8_t>& block) {
  std::vector<std::int16_t> decoded(adp::mono_sample_count(block.size()));
  adp::decode_mono(block, decoded);
  return ::segmental_snr(samples, decoded);
}

std::vector<Sound> real_sounds(bool quick) {
  struct Source {
    const char* folder;
    const char* extension;
    std::string (*kind)(const std::string& name);
  };
  // An empty extension here accepts all three sound extensions tested below; the others narrow the
  // folder to one.
  const Source sources[] = {
      {"/usr/share/sounds/freedesktop/stereo", ".oga",
       [](const std::string& name) { return std::string(name.starts_with("audio-channel-") ? "speech" : "effects"); }},
      {"/usr/share/games/supertux2/sounds", "", [](const std::string&) { return std::string("effects"); }},
      {"/usr/share/games/supertux2/speech", ".ogg", [](const std::string&) { return std::string("speech"); }},
      {"/usr/share/games/supertux2/music", ".ogg", [](const std::string&) { return std::string("music"); }},
  };
  std::vector<std::pair<fs::path, std::string>> files;
  for (const Source& source : sources) {
    // With an error code, a folder that is not there gives an empty range instead of an exception,
    // so a missing package only leaves its sounds out.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(source.folder, error)) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      const bool sound = extension == ".wav" || extension == ".ogg" || extension == ".oga";
      if (!entry.is_regular_file() || !sound || (*source.extension && extension != source.extension)) continue;
      files.emplace_back(entry.path(), source.kind(name));
    }
  }
  // Directory order is not specified. Sorting by path makes `quick` take the same quarter of the
  // files on every run.
  std::sort(files.begin(), files.end());
  if (quick) {
    std::vector<std::pair<fs::path, std::string>> some;
    for (std::size_t i = 0; i < files.size(); i += 4) some.push_back(files[i]);
    files = some;
  }
  // Every slot exists before the threads start, and a task writes only to the slot of its own
  // index, so the vector needs no lock.
  std::vector<Sound> sounds(files.size());
  adp::GroupQueue queue(files.size());
  adp::run_on_threads(platform::usable_processors(), [&](bool) {
    queue.take_all([&](std::size_t i) {
      sounds[i].name = files[i].first.string();
      sounds[i].kind = files[i].second;
      try {
        // A file that cannot be loaded keeps its empty samples and is removed with the very short
        // ones at the end.
        sounds[i].samples = audio::load_mono(files[i].first.string()).samples;
      } catch (const audio::LoadError&) {
      }
      // Cuts music to 661,501 samples, 30 seconds and one sample more.
      if (sounds[i].kind == "music" && sounds[i].samples.size() > 30 * 22050 + 1)
        sounds[i].samples.resize(30 * 22050 + 1);
    });
  });
  // Removal waits until the parallel loading is over, because it shifts the slots the tasks index.
  std::erase_if(sounds, [](const Sound& sound) { return sound.samples.size() < 64; });
  return sounds;
}

struct Spread {
  double least, lower, median, upper;
};

// Takes a copy, since it sorts, and needs at least one value. Each quantile is the value at the
// nearest rank, without interpolation: of five values the quartiles are at index 1 and 3 and the
// median at 2; of four, the median is the upper of the middle two.
Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
  };
  return {values.front(), at(0.25), at(0.5), at(0.75)};
}

// The squared error of the path a beam of `width` states finds over the
// whole signal, from the decoder's start state.
std::uint64_t wide_beam_error(const std::vector<std::int16_t>& samples, std::size_t width) {
  adp::BeamConfig config;
  config.width = width;
  config.candidates = 15;
  config.merge_exactly = true;
  // Ranked as before the levels' look-ahead of three halving samples, so
  // that the reference stays the one the levels were first measured against.
  config.lookahead = 2;
  config.halving_lookahead = false;
  adp::BeamSearch search;
  search.prepare(config, samples);
  const std::size_t codes = 2 * static_cast<std::size_t>(adp::data_block_size(samples.size()));
  return search.run(0, codes, {0, 0}, [](std::size_t, unsigned, std::int32_t) {});
}

int limit(std::size_t width) {
  std::vector<Sound> sounds = real_sounds(false);
  std::map<std::string, std::vector<std::size_t>> by_kind;
  for (std::size_t i = 0; i < sounds.size(); ++i) by_kind[sounds[i].kind].push_back(i);
  std::vector<std::size_t> chosen;
  for (auto& [kind, members] : by_kind) {
    const std::size_t step = std::max<std::size_t>(1, members.size() / 20);
    std::vector<std::size_t> some;
    for (std::size_t k = 0; k < members.size() && some.size() < 20; k += step) some.push_back(members[k]);
    members = some;
    chosen.insert(chosen.end(), some.begin(), some.end());
  }
  for (const std::size_t i : chosen) {
    if (sounds[i].samples.size() > 10 * 22050 + 1) sounds[i].samples.resize(10 * 22050 + 1);
  }
  // Per file: the SNR of the default, --best, the beam of a quarter of the
  // width and the beam itself.
  std::vector<std::array<double, 4>> snrs(sounds.size());
  adp::GroupQueue queue(chosen.size());
  adp::run_on_threads(platform::usable_processors(), [&](bool) {
    queue.take_all([&](std::size_t c) {
      const std::size_t i = chosen[c];
      const std::vector<std::int16_t>& samples = sounds[i].samples;
      snrs[i] = {snr(samples, squared_error(samples, adp::SearchLevel::normal, 1)),
                 snr(samples, squared_error(samples, adp::SearchLevel::best, 1)),
                 snr(samples, wide_beam_error(samples, width / 4)), snr(samples, wide_beam_error(samples, width))};
    });
  });
  std::printf(
      "shortfall from a beam of %zu states (every code, only equal states merged), dB: median [quartiles] "
      "most\n\n| material | files | default | --best | the beam over one of %zu states |\n|---|---|---|---|---|\n",
      width, width / 4);
  const auto row = [&](const std::string& label, const std::vector<std::size_t>& members) {
    std::printf("| %s | %zu |", label.c_str(), members.size());
    for (const auto& [a, b] : {std::pair{3, 0}, std::pair{3, 1}, std::pair{3, 2}}) {
      std::vector<double> values;
      for (const std::size_t i : members) values.push_back(snrs[i][a] - snrs[i][b]);
      const Spread s = spread(values);
      std::printf(" %+.2f [%+.2f, %+.2f] %+.2f |", s.median, s.lower, s.upper,
                  *std::max_element(values.begin(), values.end()));
    }
    std::printf("\n");
  };
  row("all", chosen);
  for (const auto& [kind, members] : by_kind) row(kind, members);
  std::vector<double> normal, best;
  for (const std::size_t i : chosen) {
    normal.push_back(snrs[i][3] - snrs[i][0]);
    best.push_back(snrs[i][3] - snrs[i][1]);
  }
  const double normal_short = spread(normal).median, best_short = spread(best).median;
  std::printf("\ndefault  %.2f dB short of the beam at the median (target at most 0.25): %s\n", normal_short,
              normal_short <= 0.25 ? "met" : "MISSED");
  std::printf("--best   %.2f dB short of the beam at the median (target at most 0.10): %s\n", best_short,
              best_short <= 0.10 ? "met" : "MISSED");
  return 0;
}

// Each level's noise-to-mask ratio (noise_to_mask.hpp) beside its SNR, per
// class, and the shaped level's against --best's, with their times on one
// thread, file by file.
int noise_to_mask_report(bool quick) {
  const std::vector<Sound> sounds = real_sounds(quick);
  constexpr adp::SearchLevel levels[] = {adp::SearchLevel::fast, adp::SearchLevel::normal, adp::SearchLevel::best,
                                         adp::SearchLevel::shaped};
  const char* names[] = {"--fast", "default", "--best", "--shaped"};
  struct Figures {
    double snr[4], nmr[4], seconds[4];
  };
  std::vector<Figures> figures(sounds.size());
  noise_to_mask_setup();
  adp::GroupQueue queue(sounds.size());
  adp::run_on_threads(platform::usable_processors(), [&](bool) {
    queue.take_all([&](std::size_t i) {
      const std::vector<std::int16_t>& samples = sounds[i].samples;
      for (int l = 0; l < 4; ++l) {
        std::vector<std::uint8_t> block;
        figures[i].snr[l] = snr(samples, squared_error(samples, levels[l], 1, &figures[i].seconds[l], &block));
        std::vector<std::int16_t> decoded(adp::mono_sample_count(block.size()));
        adp::decode_mono(block, decoded);
        figures[i].nmr[l] = noise_to_mask(samples, decoded);
      }
    });
  });
  std::map<std::string, std::vector<std::size_t>> by_kind;
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    by_kind[sounds[i].kind].push_back(i);
    all.push_back(i);
  }
  std::printf(
      "%zu real recordings; per level the median SNR and noise-to-mask ratio, dB, and in brackets each "
      "median's difference from --fast's\n\n| material | files |",
      sounds.size());
  for (const char* name : names) std::printf(" %s SNR | %s NMR |", name, name);
  std::printf("\n|---|---|");
  for (int l = 0; l < 4; ++l) std::printf("---|---|");
  std::printf("\n");
  const auto row = [&](const std::string& label, const std::vector<std::size_t>& members) {
    std::printf("| %s | %zu |", label.c_str(), members.size());
    for (int l = 0; l < 4; ++l) {
      std::vector<double> snrs, nmrs, snr_gain, nmr_gain;
      for (const std::size_t i : members) {
        snr_gain.push_back(figures[i].snr[l] - figures[i].snr[0]);
        nmr_gain.push_back(figures[i].nmr[l] - figures[i].nmr[0]);
        snrs.push_back(figures[i].snr[l]);
        nmrs.push_back(figures[i].nmr[l]);
      }
      std::printf(" %.2f (%+.2f) | %.2f (%+.2f) |", spread(snrs).median, spread(snr_gain).median, spread(nmrs).median,
                  spread(nmr_gain).median);
    }
    std::printf("\n");
  };
  row("all", all);
  for (const auto& [kind, members] : by_kind) row(kind, members);
  std::vector<double> lower;
  double best_seconds = 0, shaped_seconds = 0;
  std::size_t worse_than_greedy = 0, below_greedy_snr = 0;
  for (const std::size_t i : all) {
    lower.push_back(figures[i].nmr[2] - figures[i].nmr[3]);
    best_seconds += figures[i].seconds[2];
    shaped_seconds += figures[i].seconds[3];
    worse_than_greedy += figures[i].nmr[3] > figures[i].nmr[0];
    below_greedy_snr += figures[i].snr[3] < figures[i].snr[0];
  }
  const Spread s = spread(lower);
  const double cost = shaped_seconds / best_seconds;
  std::printf(
      "\n--shaped's NMR below --best's: median %.2f dB [quartiles %.2f, %.2f], least %.2f (target at least "
      "2.5): %s\n",
      s.median, s.lower, s.upper, s.least, s.median >= 2.5 ? "met" : "MISSED");
  std::printf("--shaped's time %.2fx --best's on one thread (target at most 1.5): %s\n", cost,
              cost <= 1.5 ? "met" : "MISSED");
  std::printf("--shaped: %zu files above --fast in NMR, %zu below it in SNR\n", worse_than_greedy, below_greedy_snr);
  std::vector<std::size_t> order = all;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lower[a] < lower[b]; });
  std::printf("\nthe least gain over --best:\n");
  for (std::size_t k = 0; k < std::min<std::size_t>(5, order.size()); ++k) {
    std::printf("  %+.2f dB  %s (%s)\n", lower[order[k]], sounds[order[k]].name.c_str(), sounds[order[k]].kind.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "limit") return limit(argc > 2 ? std::stoul(argv[2]) : 1024);
  if (argc > 1 && std::string(argv[1]) == "nmr")
    return noise_to_mask_report(argc > 2 && std::string(argv[2]) == "quick");
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  const unsigned processors = platform::usable_processors();
  const adp::SearchLevel levels[] = {adp::SearchLevel::normal, adp::SearchLevel::best};
  const char* names[] = {"default", "--best"};
  // The targets: median gain on real recordings, speed on one thread.
  const double gain_target[] = {1.6, 2.0};
  const double speed_target[] = {2.2, 1.0};

  std::vector<Sound> sounds = real_sounds(quick);
  if (sounds.empty()) {
    std::printf("no real recordings here: run bench/search_levels.sh, which installs them\n");
    return 1;
  }
  // The speeds are measured on the music joined, or without music on
  // everything joined.
  std::vector<std::int16_t> music_joined;
  const bool any_music = std::any_of(sounds.begin(), sounds.end(), [](const Sound& s) { return s.kind == "music"; });
  for (const Sound& sound : sounds) {
    if (sound.kind == "music" || !any_music)
      music_joined.insert(music_joined.end(), sound.samples.begin(), sound.samples.end());
  }
  for (int f = 0; f < (quick ? 3 : 9); ++f) {
    for (const auto& [kind, name] :
         {std::pair{signals::Kind::speech, "generated speech"}, std::pair{signals::Kind::music, "generated music"}}) {
      sounds.push_back({name, name, signals::generate(kind, 10 * 22050 + 1, static_cast<std::uint32_t>(100 + f))});
    }
  }

  // Gains, a file per task: in SNR, and in segmental SNR, also of each
  // level searched as one segment (no joins).
  std::vector<double> gains[2], segmental_gains[2], unsegmented_gains[2];
  for (int l = 0; l < 2; ++l) {
    gains[l].resize(sounds.size());
    segmental_gains[l].resize(sounds.size());
    unsegmented_gains[l].resize(sounds.size());
  }
  adp::GroupQueue queue(sounds.size());
  adp::run_on_threads(processors, [&](bool) {
    queue.take_all([&](std::size_t i) {
      std::vector<std::uint8_t> block;
      const std::vector<std::int16_t>& samples = sounds[i].samples;
      const double greedy = snr(samples, squared_error(samples, adp::SearchLevel::fast, 1, nullptr, &block));
      const double greedy_segmental = segmental_snr(samples, block);
      for (int l = 0; l < 2; ++l) {
        gains[l][i] = snr(samples, squared_error(samples, levels[l], 1, nullptr, &block)) - greedy;
        segmental_gains[l][i] = segmental_snr(samples, block) - greedy_segmental;
        squared_error(samples, levels[l], 1, nullptr, &block, true);
        unsegmented_gains[l][i] = segmental_snr(samples, block) - greedy_segmental;
      }
    });
  });

  std::map<std::string, std::vector<std::size_t>> by_kind;
  std::vector<std::size_t> real;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    by_kind[sounds[i].kind].push_back(i);
    if (!sounds[i].kind.starts_with("generated")) real.push_back(i);
  }
  std::printf("%zu real recordings (%zu speech, %zu effects, %zu music), %u processors\n\n", real.size(),
              by_kind["speech"].size(), by_kind["effects"].size(), by_kind["music"].size(), processors);
  for (const auto* measure : {&gains, &segmental_gains, &unsegmented_gains}) {
    std::printf("gain over --fast in %s, dB: median [quartiles] least\n\n",
                measure == &gains             ? "SNR"
                : measure == &segmental_gains ? "segmental SNR (512-sample frames, each held to -10 .. 35 dB)"
                                              : "segmental SNR, each file searched as one segment (no joins)");
    std::printf("| material | files | default | --best |\n|---|---|---|---|\n");
    const auto row = [&](const std::string& label, const std::vector<std::size_t>& members) {
      if (members.empty()) return;
      std::printf("| %s | %zu |", label.c_str(), members.size());
      for (int l = 0; l < 2; ++l) {
        std::vector<double> values;
        for (const std::size_t i : members) values.push_back((*measure)[l][i]);
        const Spread s = spread(values);
        std::printf(" %+.2f [%+.2f, %+.2f] %+.2f |", s.median, s.lower, s.upper, s.least);
      }
      std::printf("\n");
    };
    row("all real recordings", real);
    for (const char* kind : {"speech", "effects", "music", "generated speech", "generated music"})
      row(kind, by_kind[kind]);
    std::printf("\n");
  }

  // Speeds, on the music joined (or a part of it).
  if (quick && music_joined.size() > 20 * 22050) music_joined.resize(20 * 22050);
  const double n = static_cast<double>(music_joined.size());
  std::printf("\nspeed on %.0f s of the %s, M samples/s\n\n| level | one thread | %u threads |\n|---|---|---|\n",
              n / 22050, any_music ? "music" : "recordings", processors);
  double one[2], all[2];
  for (int l = 0; l < 2; ++l) {
    squared_error(music_joined, levels[l], 1, &one[l]);
    squared_error(music_joined, levels[l], processors, &all[l]);
    std::printf("| %s | %.2f | %.1f |\n", names[l], n / one[l] / 1e6, n / all[l] / 1e6);
  }
  // Files of a second: every processor should take part (40 seconds of the
  // music, one at a time).
  double second_one = 0, second_all = 0, second_samples = 0;
  for (std::size_t k = 0; k + 22051 <= music_joined.size() && k < 40 * 22050; k += 22050) {
    const std::vector<std::int16_t> second(music_joined.begin() + static_cast<std::ptrdiff_t>(k),
                                           music_joined.begin() + static_cast<std::ptrdiff_t>(k + 22051));
    double seconds = 0;
    squared_error(second, adp::SearchLevel::best, 1, &seconds);
    second_one += seconds;
    squared_error(second, adp::SearchLevel::best, processors, &seconds);
    second_all += seconds;
    second_samples += static_cast<double>(second.size());
  }
  std::printf("| --best, files of one second | %.2f | %.1f (%.1fx one thread's) |\n\n",
              second_samples / second_one / 1e6, second_samples / second_all / 1e6, second_one / second_all);
  for (int l = 0; l < 2; ++l) {
    std::vector<double> values;
    for (const std::size_t i : real) values.push_back(gains[l][i]);
    const double median = spread(values).median, speed = n / one[l] / 1e6;
    std::printf(
        "%-8s median gain %+.2f dB (target at least %+.1f): %s; one thread %.2f M samples/s (target at least %.1f): "
        "%s\n",
        names[l], median, gain_target[l], median >= gain_target[l] ? "met" : "MISSED", speed, speed_target[l],
        speed >= speed_target[l] ? "met" : "MISSED");
  }
  std::vector<std::size_t> order = real;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return gains[0][a] > gains[0][b]; });
  std::printf("\nthe most and the least gain at the default level:\n");
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k < 5 || k + 5 >= order.size()) {
      std::printf("  %+.2f dB  %s (%s)\n", gains[0][order[k]], sounds[order[k]].name.c_str(),
                  sounds[order[k]].kind.c_str());
    }
  }
  std::vector<double> worst;
  for (const std::size_t i : real) worst.push_back(std::min(gains[0][i], gains[1][i]));
  std::printf("files worse than --fast at either level: %td\n",
              std::count_if(worst.begin(), worst.end(), [](double g) { return g < 0; }));
  for (int l = 0; l < 2; ++l) {
    std::vector<double> segmental, shortfall;
    for (const std::size_t i : real) {
      segmental.push_back(segmental_gains[l][i]);
      shortfall.push_back(unsegmented_gains[l][i]);
    }
    const double below = spread(shortfall).median - spread(segmental).median;
    const auto worse = std::count_if(segmental.begin(), segmental.end(), [](double g) { return g < 0; });
    std::printf(
        "%-8s segmental SNR: %td files worse than --fast (target none): %s; median gain %.2f dB below one unsegmented "
        "search's (target at most 0.05): %s\n",
        names[l], worse, worse == 0 ? "met" : "MISSED", below, below <= 0.05 ? "met" : "MISSED");
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return segmental_gains[0][a] < segmental_gains[0][b]; });
  std::printf("\nthe least segmental gain at the default level:\n");
  for (std::size_t k = 0; k < std::min<std::size_t>(5, order.size()); ++k) {
    std::printf("  %+.2f dB  %s (%s)\n", segmental_gains[0][order[k]], sounds[order[k]].name.c_str(),
                sounds[order[k]].kind.c_str());
  }
  return 0;
}
