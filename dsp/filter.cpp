// Window-method FIR design. Every stored value (window, ideal response,
// coefficient) is rounded to single precision; everything between is double,
// sine and cosine included. Stored values must match the reference formulas
// bit for bit, so the expressions keep the order in which they are written.
#include "dsp/filter.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "state/state.h"

namespace ecg {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;

// Cut-offs in rad/sample: low-pass 0.48 pi, band-reject 0.376 pi..0.424 pi,
// high-pass 0.012 pi.
constexpr float fcn = 0.24f;
constexpr float wcn_low = static_cast<float>(fcn * two_pi);
constexpr float wc1 = 1.1812389f;
constexpr float wc2 = 1.3320353f;
constexpr float wcn_high = 0.03769911f;

}  // namespace

BandEdges band_edges(int p3) {
  switch (p3) {
    case low_pass: return {1, {wcn_low, 0.0}};
    case band_reject: return {2, {wc1, wc2}};
    case high_pass: return {1, {wcn_high, 0.0}};
    default: return {};
  }
}

void filt(int p3) {
  if (p3 < low_pass || p3 > high_pass) return;
  const int n_len = tolead < 0 ? 0 : bounded_count(tolead);
  design_filter(p3, n_len, h.data());
  i = static_cast<int16_t>(n_len);
}

void design_filter(int p3, int n_len, float* h_out) {
  if (p3 < low_pass || p3 > high_pass) return;
  const int mid = n_len / 2;

  std::array<float, buffer_len> hd{};
  std::array<float, buffer_len> w{};

  for (int n = 0; n < n_len; ++n) {
    // 2n, 4n and m are formed as 16-bit integers, as the design defines them.
    const double two_n = static_cast<int16_t>(2 * n);
    const double four_n = static_cast<int16_t>(4 * n);
    const double m = static_cast<int16_t>(n - mid);

    w[n] = static_cast<float>(0.42 - static_cast<double>(0.5f) * std::cos(two_n * pi / n_len) +
                              0.08 * std::cos(four_n * pi / n_len));

    if (m == 0) {
      switch (p3) {
        case low_pass: hd[n] = 2.0f * fcn; break;
        case band_reject: hd[n] = static_cast<float>(1.0 - (static_cast<double>(wc2) - wc1) / pi); break;
        default: hd[n] = static_cast<float>(1.0 - wcn_high / pi); break;
      }
    } else {
      switch (p3) {
        case low_pass: hd[n] = static_cast<float>(std::sin(m * wcn_low) / (m * pi)); break;
        case band_reject:
          hd[n] = static_cast<float>((std::sin(m * pi) + std::sin(m * wc1) - std::sin(m * wc2)) / (m * pi));
          break;
        default: hd[n] = static_cast<float>((std::sin(m * pi) - std::sin(m * wcn_high)) / (m * pi)); break;
      }
    }
    // A float times a float is exact in double: one rounding, as stored.
    h_out[n] = static_cast<float>(static_cast<double>(hd[n]) * w[n]);
  }
}

}  // namespace ecg
