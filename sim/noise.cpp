// Synthetic interference in sample units (0.02 mV), per sample x = index + 10:
//   muscle movement  sin(x (2 pi 200) / 500) random(6)   every 5 samples
//   power line       sin(x (2 pi) / 5) random(10)        25 Hz at 125 Hz
//   base-line drift  sin(x pi / 500) 8                   a slow rise
// pi is the single-precision 3.14159274, as in the original; the rest is
// double, rounded to single precision once per sample.
#include "sim/noise.h"

#include <cmath>
#include <cstdint>

#include "app/state.h"
#include "platform/system.h"

namespace ecg {

namespace {

constexpr double pi = 3.14159274f;

double drift(int16_t x) { return std::sin(x * pi / 500.0) * 8.0; }
double power_line(int16_t x) { return std::sin(x * (2.0 * pi) / 5.0) * platform::random(10); }
double muscle(int16_t x) { return std::sin(x * ((2.0 * pi) * 200.0) / 500.0) * platform::random(6); }

}  // namespace

void add_noise() {
  const int last = tolead < buffer_len ? tolead : buffer_len - 1;
  int16_t x = 10;
  for (int a = 1; a <= last; ++a) {
    ++x;
    double noise = 0.0;
    switch (ha) {
      case 0: noise = muscle(x); break;
      case 1: noise = power_line(x); break;
      case 2: noise = drift(x); break;
      case 3: noise = drift(x) + power_line(x); break;
      default: break;  // 4 is no noise; unknown codes are taken as 4
    }
    const float value = static_cast<float>(noise);
    leads[a] = -static_cast<float>(static_cast<double>(leads[a]) + value);
  }
}

}  // namespace ecg
