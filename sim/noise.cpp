// Synthetic interference in sample units (0.02 mV), per sample x = index + 10:
//   muscle movement  sin(x (2 pi 200) / 500) random(6)   every 5 samples
//   power line       sin(x (2 pi) / 5) random(10)        25 Hz at 125 Hz
//   base-line drift  sin(x pi / 500) 8                   a slow rise
// pi is the single-precision 3.14159274, which the noise values are defined
// with (it shifts every phase a little); the rest is double, rounded to
// single precision once per sample.
//
// The extra noises of a NoisePlan are our own, in double and rounded once
// per sample and noise: a mains sinusoid, and Gaussian white noise by the
// method of Box & Muller, "A note on the generation of random
// normal deviates", Ann. Math. Statist. 29(2), 1958, from the program's
// 15-bit generator.
#include "sim/noise.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "state/state.h"
#include "dsp/filter.h"
#include "platform/system.h"
#include "records/record.h"

namespace ecg {

namespace {

constexpr double pi = 3.14159274f;

// The sines of each wave at x = 11 .. 10 + buffer_len, computed once from the
// same expressions: x runs over the same values on every record.
struct Waves {
  std::array<double, buffer_len + 1> drift{}, power_line{}, muscle{};
};

const Waves& waves() {
  static const Waves w = [] {
    Waves t;
    for (int a = 1; a <= buffer_len; ++a) {
      const auto x = static_cast<int16_t>(10 + a);
      t.drift[std::size_t(a)] = std::sin(x * pi / 500.0) * 8.0;
      t.power_line[std::size_t(a)] = std::sin(x * (2.0 * pi) / 5.0);
      t.muscle[std::size_t(a)] = std::sin(x * ((2.0 * pi) * 200.0) / 500.0);
    }
    return t;
  }();
  return w;
}

}  // namespace

void prepare_noise() { waves(); }

void add_noise() { add_noise(NoisePlan{}); }

void add_noise(const NoisePlan& plan) {
  const int last = tolead < buffer_len ? tolead : buffer_len - 1;
  const Waves& w = waves();
  double power = 0.0;
  if (plan.white_snr_db && last > 0) {
    for (int a = 1; a <= last; ++a) power += static_cast<double>(leads[a]) * leads[a];
    power /= last;
  }
  for (int a = 1; a <= last; ++a) {
    const auto k = std::size_t(a);
    double noise = 0.0;
    switch (ha) {
      case 0: noise = w.muscle[k] * platform::random(6); break;
      case 1: noise = w.power_line[k] * platform::random(10); break;
      case 2: noise = w.drift[k]; break;
      case 3: noise = w.drift[k] + w.power_line[k] * platform::random(10); break;
      default: break;  // 4 is no noise; unknown codes are taken as 4
    }
    const float value = static_cast<float>(noise * plan.gain);
    leads[a] = -static_cast<float>(static_cast<double>(leads[a]) + value);
  }
  if (plan.mains_hz > 0) {
    constexpr double two_pi = 6.283185307179586;
    const double phase = two_pi * platform::rand() / 32768.0;
    const double w_mains = two_pi * plan.mains_hz / sample_rate_hz;
    const double amplitude = plan.mains_mv / mv_per_unit;
    for (int a = 1; a <= last; ++a)
      leads[a] = static_cast<float>(static_cast<double>(leads[a]) - amplitude * std::sin(w_mains * a + phase));
  }
  if (plan.white_snr_db) {
    constexpr double two_pi = 6.283185307179586;
    const double sigma = std::sqrt(power / std::pow(10.0, *plan.white_snr_db / 10.0));
    for (int a = 1; a <= last; a += 2) {
      // u1 in (0, 1], so that its logarithm is finite.
      const double u1 = (platform::rand() + 1) / 32768.0, u2 = platform::rand() / 32768.0;
      const double r = std::sqrt(-2.0 * std::log(u1));
      leads[a] = static_cast<float>(static_cast<double>(leads[a]) - sigma * r * std::cos(two_pi * u2));
      if (a + 1 <= last)
        leads[a + 1] = static_cast<float>(static_cast<double>(leads[a + 1]) - sigma * r * std::sin(two_pi * u2));
    }
  }
}

}  // namespace ecg
