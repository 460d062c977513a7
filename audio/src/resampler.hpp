// One channel of float samples from any rate to 22050 Hz, a piece at a time,
// with libsoxr at its very high quality.
#pragma once

#include <soxr.h>

#include <vector>

namespace audio {

class Resampler {
 public:
  explicit Resampler(double input_rate);
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;
  ~Resampler();

  // Takes `count` input samples and appends what comes out to `out`; with
  // count 0, the end: what is still inside the filter comes out.
  template <class Out>
  void process(const float* in, std::size_t count, Out&& out) {
    const bool end = count == 0;
    std::size_t offered = 0;
    do {
      std::size_t taken = 0, made = 0;
      check(soxr_process(soxr_, end ? nullptr : in + offered, count - offered, &taken, buffer_.data(), buffer_.size(),
                         &made));
      offered += taken;
      out(buffer_.data(), made);
      if (end && made == 0) break;
    } while (offered < count || end);
  }

 private:
  static void check(soxr_error_t error);

  soxr_t soxr_ = nullptr;
  std::vector<float> buffer_;
};

}  // namespace audio
