/*
 * Rates a decoding by weighing its error, band by band, against a masking threshold worked out
 * from the original. Setup fills one shared model with the FFT plan, window, band map and tables,
 * which scoring then only reads. Each frame's two power spectra are summed into bands and reduced
 * to one ratio, and the mean ratio becomes dB at the end. The first setup must finish before
 * threads score in parallel, since its test for an existing plan takes no lock.
 */
#include "noise_to_mask.hpp"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr std::size_t frame = 1024, hop = 512, bins = frame / 2 + 1;
constexpr double rate = 22050;
constexpr std::size_t bands = 23;

struct Model {
  fftw_plan plan = nullptr;
  std::array<double, frame> window{};
  std::array<std::size_t, bins> band_of{};
  std::array<double, bands> quiet{};                      // threshold in quiet, per band, as power
  std::array<std::array<double, bands>, bands> spread{};  // [maskee][masker]
  std::array<double, bands> renormalise{};
};

Model model;

double bark(double f) { return 13 * std::atan(0.00076 * f) + 3.5 * std::atan((f / 7500) * (f / 7500)); }

// dB SPL, f in Hz.
double threshold_in_quiet(double f) {
  const double k = std::max(f, 20.0) / 1000;
  return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) + 1e-3 * std::pow(k, 4);
}

// Samples past `count` read as zero, which pads a short last frame. The plan runs on the caller's
// buffers, so they need the alignment it was made with; FFTW's own allocator gives that.
void power_spectrum(const std::int16_t* samples, std::size_t count, double* in, fftw_complex* out,
                    std::array<double, bins>& power) {
  for (std::size_t i = 0; i < frame; ++i) in[i] = i < count ? samples[i] * model.window[i] : 0.0;
  fftw_execute_dft_r2c(model.plan, in, out);
  for (std::size_t k = 0; k < bins; ++k) power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
}

}  // namespace

void noise_to_mask_setup() {
  if (model.plan) return;
  double* in = fftw_alloc_real(frame);
  fftw_complex* out = fftw_alloc_complex(bins);
  // FFTW_ESTIMATE plans without running a transform, and later calls bring their own buffers, so
  // these two can go at once.
  model.plan = fftw_plan_dft_r2c_1d(static_cast<int>(frame), in, out, FFTW_ESTIMATE);
  fftw_free(in);
  fftw_free(out);
  for (std::size_t i = 0; i < frame; ++i) model.window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / frame);
  std::array<double, bands> low{}, high{};
  // Above every bin's frequency, so that a band's first bin replaces it.
  low.fill(rate);
  for (std::size_t k = 0; k < bins; ++k) {
    const double f = k * rate / frame;
    // The Bark value cut to a whole number: 11,025 Hz is about 22.86, hence band 22, the last.
    const std::size_t band = std::min(bands - 1, static_cast<std::size_t>(bark(f)));
    model.band_of[k] = band;
    low[band] = std::min(low[band], f);
    high[band] = std::max(high[band], f);
  }
  // A full-scale sine's peak bin under the window: (32767 N / 4)^2 is 96 dB.
  const double full_scale = std::pow(32767.0 * frame / 4, 2);
  for (std::size_t b = 0; b < bands; ++b) {
    std::size_t width = 0;
    for (std::size_t k = 0; k < bins; ++k) width += model.band_of[k] == b;
    const double centre = (low[b] + high[b]) / 2;
    // Scaled by the band's bin count because it is compared with energies summed over those bins.
    model.quiet[b] = full_scale * std::pow(10, (threshold_in_quiet(centre) - 96) / 10) * double(width);
    for (std::size_t m = 0; m < bands; ++m) {
      // b = m gives about 0 dB, one band above the masker -4.3 dB, one below -7.9 dB: masking
      // reaches further upwards.
      const double dz = double(b) - double(m) + 0.474;
      model.spread[b][m] = std::pow(10, (15.81 + 7.5 * dz - 17.5 * std::sqrt(1 + dz * dz)) / 10);
      model.renormalise[b] += model.spread[b][m];
    }
  }
}

double noise_to_mask(const std::vector<std::int16_t>& original, const std::vector<std::int16_t>& decoded) {
  noise_to_mask_setup();
  const std::size_t n = std::min(original.size(), decoded.size());
  if (n == 0) return 0;
  std::vector<std::int16_t> noise(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The difference can reach 65,535, beyond 16 bits.
    noise[i] = static_cast<std::int16_t>(std::clamp(decoded[i] - original[i], -32768, 32767));
  }
  double* in = fftw_alloc_real(frame);
  fftw_complex* out = fftw_alloc_complex(bins);
  std::array<double, bins> signal_power{}, noise_power{};
  double total = 0;
  std::size_t frames = 0;
  for (std::size_t start = 0;; start += hop) {
    const std::size_t count = std::min(frame, n - start);
    power_spectrum(original.data() + start, count, in, out, signal_power);
    power_spectrum(noise.data() + start, count, in, out, noise_power);
    std::array<double, bands> energy{}, noise_energy{};
    double log_sum = 0, sum = 0;
    for (std::size_t k = 0; k < bins; ++k) {
      energy[model.band_of[k]] += signal_power[k];
      noise_energy[model.band_of[k]] += noise_power[k];
      // DC is left out. The 1e-3 keeps the logarithm finite, and a silent frame counts as flat,
      // with tonality 0.
      if (k > 0) {
        log_sum += std::log(signal_power[k] + 1e-3);
        sum += signal_power[k] + 1e-3;
      }
    }
    const double flatness = 10 * std::log10(std::exp(log_sum / (bins - 1)) / (sum / (bins - 1)));
    // -30 dB gives 0.5, and so in the first band an offset of 0.5 * 15.5 + 0.5 * 5.5 = 10.5 dB.
    const double tonality = std::min(flatness / -60, 1.0);
    double ratio = 0;
    for (std::size_t b = 0; b < bands; ++b) {
      double spread = 0;
      for (std::size_t m = 0; m < bands; ++m) spread += model.spread[b][m] * energy[m];
      const double offset = tonality * (14.5 + double(b + 1)) + (1 - tonality) * 5.5;
      // The quiet term is above zero, so a silent original never causes a division by zero.
      const double threshold = std::max(spread / model.renormalise[b] * std::pow(10, -offset / 10), model.quiet[b]);
      ratio += noise_energy[b] / threshold;
    }
    total += ratio / bands;
    ++frames;
    // 1,500 samples make frames at 0 and 512, the second padded with 36 zeros. Stopping here also
    // keeps n - start from wrapping.
    if (start + frame >= n) break;
  }
  fftw_free(in);
  fftw_free(out);
  return 10 * std::log10(total / double(frames));
}
