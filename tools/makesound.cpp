// makesound: writes a generated sound file in any format libsndfile writes,
// for the demo and the batch benchmark.
//
//   makesound <output> <seconds> <rate> <channels> <signal> [subtype] [seed]
//
// The container follows the extension (wav, rf64, flac, ogg, opus, mp3,
// aiff); the subtype is pcm16 (default), pcm8, pcm24, pcm32, float, vorbis,
// opus or mp3, or extensible (a WAV file with WAVE_FORMAT_EXTENSIBLE, 16 bits). The
// signal is speech or music, the tests' own (made for 22050 Hz: at other
// rates they sound higher or lower), a different one in each channel; or
// one of the stereo pairs, whose mono file (one channel) is their mean:
// speech-music (speech on the left, music on the right), same-speech (the
// same voice in both), sweep (a tone rising from 100 Hz to 5 kHz while it
// pans from left to right) and noise (independent in each channel).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "signals.hpp"

namespace {

int container(const std::string& path) {
  const std::string extension = path.substr(path.find_last_of('.') + 1);
  if (extension == "wav") return SF_FORMAT_WAV;
  if (extension == "rf64") return SF_FORMAT_RF64;
  if (extension == "flac") return SF_FORMAT_FLAC;
  if (extension == "ogg" || extension == "opus") return SF_FORMAT_OGG;
  if (extension == "mp3") return SF_FORMAT_MPEG;
  if (extension == "aiff") return SF_FORMAT_AIFF;
  return 0;
}

int subtype(const std::string& name, int major) {
  if (name == "pcm8") return major == SF_FORMAT_WAV || major == SF_FORMAT_RF64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
  if (name == "pcm24") return SF_FORMAT_PCM_24;
  if (name == "pcm32") return SF_FORMAT_PCM_32;
  if (name == "float") return SF_FORMAT_FLOAT;
  if (name == "vorbis" || (name.empty() && major == SF_FORMAT_OGG)) return SF_FORMAT_VORBIS;
  if (name == "opus") return SF_FORMAT_OPUS;
  if (name == "mp3" || (name.empty() && major == SF_FORMAT_MPEG)) return SF_FORMAT_MPEG_LAYER_III;
  if (name.empty() || name == "pcm16" || name == "extensible") return SF_FORMAT_PCM_16;
  return 0;
}

}  // namespace

// The left and right sample of a stereo pair at frame n, full scale at 1.
class Pair {
 public:
  Pair(const std::string& name, double seconds, int rate, unsigned seed)
      : name_(name),
        frames_(seconds * rate),
        rate_(rate),
        speech_(signals::Kind::speech, seed),
        music_(signals::Kind::music, seed + 1),
        left_noise_(signals::Kind::noise, seed + 2),
        right_noise_(signals::Kind::noise, seed + 3) {}
  static bool known(const std::string& name) {
    return name == "speech-music" || name == "same-speech" || name == "sweep" || name == "noise";
  }
  void next(float& left, float& right) {
    if (name_ == "speech-music") {
      left = speech_.next() / 32768.0f;
      right = music_.next() / 32768.0f;
    } else if (name_ == "same-speech") {
      left = right = speech_.next() / 32768.0f;
    } else if (name_ == "sweep") {
      const double t = static_cast<double>(n_) / rate_, pan = static_cast<double>(n_) / frames_;
      phase_ += 2 * std::numbers::pi * 100 * std::pow(50.0, t * rate_ / frames_) / rate_;
      const double tone = 0.5 * std::sin(phase_);
      left = static_cast<float>((1 - pan) * tone);
      right = static_cast<float>(pan * tone);
    } else {
      left = 0.3f * left_noise_.next() / 32768.0f;
      right = 0.3f * right_noise_.next() / 32768.0f;
    }
    ++n_;
  }

 private:
  std::string name_;
  double frames_;
  int rate_;
  signals::Generator speech_, music_, left_noise_, right_noise_;
  std::uint64_t n_ = 0;
  double phase_ = 0;
};

int main(int argc, char** argv) {
  if (argc < 6 || argc > 8) {
    std::fprintf(stderr, "usage: makesound <output> <seconds> <rate> <channels> <speech|music> [subtype] [seed]\n");
    return 2;
  }
  const std::string path = argv[1];
  const double seconds = std::strtod(argv[2], nullptr);
  const int rate = std::atoi(argv[3]);
  const int channels = std::atoi(argv[4]);
  const std::string signal = argv[5];
  const bool music = signal == "music";
  const unsigned seed = argc == 8 ? static_cast<unsigned>(std::atoi(argv[7])) : 1;
  const std::string subtype_name = argc >= 7 ? argv[6] : "";
  int major = container(path);
  const int minor = subtype(subtype_name, major);
  if (subtype_name == "extensible") major = major == SF_FORMAT_WAV ? SF_FORMAT_WAVEX : 0;
  const bool pair = Pair::known(signal);
  if (!(seconds >= 0) || rate < 1 || channels < 1 || major == 0 || minor == 0 || (pair && channels > 2) ||
      (!pair && !music && signal != "speech")) {
    std::fprintf(stderr, "makesound: bad arguments\n");
    return 2;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = major | minor;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "makesound: %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return 1;
  }
  std::vector<signals::Generator> voices;
  for (int c = 0; c < channels; ++c) {
    voices.emplace_back(music ? signals::Kind::music : signals::Kind::speech, seed + static_cast<unsigned>(c));
  }
  const auto frames = static_cast<std::uint64_t>(seconds * rate);
  Pair stereo(signal, seconds, rate, seed);
  std::vector<float> piece;
  for (std::uint64_t done = 0; done < frames;) {
    piece.clear();
    for (int i = 0; i < 4096 && done < frames; ++i, ++done) {
      if (pair) {
        float left, right;
        stereo.next(left, right);
        if (channels == 1) {
          piece.push_back((left + right) / 2);
        } else {
          piece.push_back(left);
          piece.push_back(right);
        }
        continue;
      }
      for (int c = 0; c < channels; ++c) {
        piece.push_back(static_cast<float>(voices[c].next()) / 32768.0f);
      }
    }
    sf_writef_float(file, piece.data(), static_cast<sf_count_t>(piece.size() / channels));
  }
  if (sf_close(file) != 0) {
    std::fprintf(stderr, "makesound: error writing %s\n", path.c_str());
    return 1;
  }
  return 0;
}
