/*
 * Opens and frees the libsoxr stream behind Resampler, and turns the library's error strings into
 * LoadError.
 */
#include "resampler.hpp"

#include "audio/mono_signal.hpp"

namespace audio {

// The stream carries one channel, so stereo needs two; buffer_ takes 65,536 output samples per
// call.
Resampler::Resampler(double input_rate) : buffer_(1 << 16) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_ = soxr_create(input_rate, adp::sample_rate, 1, &error, &io, &quality, nullptr);
  check(error);
}

Resampler::~Resampler() { soxr_delete(soxr_); }

void Resampler::check(soxr_error_t error) {
  if (error != nullptr) throw LoadError(std::string("resampling: ") + error);
}

}  // namespace audio
