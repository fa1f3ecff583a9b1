// Window-method FIR design. Every stored value (window, ideal response,
// coefficient) is rounded to single precision; everything between is double,
// sine and cosine included. Stored values must match the reference formulas
// bit for bit, so the expressions keep the order in which they are written:
// the program's three designs go through the general design below with
// their own cut-offs, and come out as the reference gives them.
//
// Windows, in the periodic ("DFT-even") form of Harris, "On the use of
// windows for harmonic analysis with the discrete Fourier transform", Proc.
// IEEE 66(1), 1978, over T taps, j = 0..T-1:
//   rect      1
//   hann      0.5 - 0.5 cos(2 pi j / T)
//   hamming   0.54 - 0.46 cos(2 pi j / T)
//   blackman  0.42 - 0.5 cos(2 pi j / T) + 0.08 cos(4 pi j / T)
//   kaiser    I0(beta sqrt(1 - (2j / T - 1)^2)) / I0(beta)   (Kaiser, "Nonrecursive
//             digital filter design using the I0-sinh window function",
//             Proc. IEEE ISCAS 1974; I0 by its power series)
#include "dsp/filter.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "state/state.h"

namespace ecg {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;

// A cut-off in Hz as rad/sample, rounded as the design stores it: 30 Hz is
// 0.48 pi (1.5079645), 23.5 and 26.5 Hz 0.376 pi and 0.424 pi (1.1812389,
// 1.3320353), 0.75 Hz 0.012 pi (0.03769911).
float rad_per_sample(double hz) { return static_cast<float>(hz / sample_rate_hz * two_pi); }

// The modified Bessel function of the first kind, order 0: sum over k of
// ((x/2)^k / k!)^2, to double precision.
double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 500; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// The window at tap j of T; two_j and four_j are 2j and 4j formed in 16-bit
// integers, as the design defines them.
double window_at(const FirDesign& d, double two_j, double four_j, int taps) {
  switch (d.window) {
    case FirWindow::rect: return 1.0;
    case FirWindow::hann: return 0.5 - 0.5 * std::cos(two_j * pi / taps);
    case FirWindow::hamming: return 0.54 - 0.46 * std::cos(two_j * pi / taps);
    case FirWindow::kaiser: {
      const double x = two_j / taps - 1.0;
      return bessel_i0(d.kaiser_beta * std::sqrt(std::fmax(0.0, 1.0 - x * x))) / bessel_i0(d.kaiser_beta);
    }
    case FirWindow::blackman: break;
  }
  return 0.42 - static_cast<double>(0.5f) * std::cos(two_j * pi / taps) + 0.08 * std::cos(four_j * pi / taps);
}

}  // namespace

FirDesign specified_design(int p3) {
  switch (p3) {
    case low_pass: return {FirBand::lowpass, 30.0, 0.0};
    case band_reject: return {FirBand::bandstop, 23.5, 26.5};
    case high_pass: return {FirBand::highpass, 0.75, 0.0};
    default: return {};
  }
}

BandEdges band_edges(const FirDesign& d) {
  if (d.band == FirBand::lowpass || d.band == FirBand::highpass) return {1, {rad_per_sample(d.f1_hz), 0.0}};
  return {2, {rad_per_sample(d.f1_hz), rad_per_sample(d.f2_hz)}};
}

BandEdges band_edges(int p3) {
  if (p3 < low_pass || p3 > high_pass) return {};
  return band_edges(specified_design(p3));
}

void filt(int p3) {
  if (p3 < low_pass || p3 > high_pass) return;
  const int n_len = tolead < 0 ? 0 : bounded_count(tolead);
  design_filter(p3, n_len, h.data());
  i = static_cast<int16_t>(n_len);
}

void design_filter(int p3, int n_len, float* h_out) {
  if (p3 < low_pass || p3 > high_pass) return;
  design_fir(specified_design(p3), n_len, h_out);
}

int taps_for(const FirDesign& d, int n_len) { return d.taps <= 0 || d.taps > n_len ? n_len : d.taps; }

void design_fir(const FirDesign& d, int n_len, float* h_out) {
  const int mid = n_len / 2;
  const int taps = taps_for(d, n_len);
  // Tap j sits at n = mid - taps / 2 + j: the centre of the taps on the
  // centre the filtering pass takes the delay out of.
  const int first = mid - taps / 2;

  // The low-pass centre value is twice the cut-off as a fraction of the
  // sampling rate, stored in single precision (0.48 for 30 Hz).
  const float fcn = static_cast<float>(d.f1_hz / sample_rate_hz);
  const BandEdges edges = band_edges(d);
  const float wc1 = static_cast<float>(edges.w[0]), wc2 = static_cast<float>(edges.w[1]);

  std::array<float, buffer_len> hd{};
  std::array<float, buffer_len> w{};

  for (int n = 0; n < n_len; ++n) {
    const int j = n - first;
    if (j < 0 || j >= taps) {
      h_out[n] = 0.0f;
      continue;
    }
    // 2n, 4n and m are formed as 16-bit integers, as the design defines them.
    const double two_j = static_cast<int16_t>(2 * j);
    const double four_j = static_cast<int16_t>(4 * j);
    const double m = static_cast<int16_t>(n - mid);

    w[n] = static_cast<float>(window_at(d, two_j, four_j, taps));

    if (m == 0) {
      switch (d.band) {
        case FirBand::lowpass: hd[n] = 2.0f * fcn; break;
        case FirBand::bandstop: hd[n] = static_cast<float>(1.0 - (static_cast<double>(wc2) - wc1) / pi); break;
        case FirBand::bandpass: hd[n] = static_cast<float>((static_cast<double>(wc2) - wc1) / pi); break;
        case FirBand::highpass: hd[n] = static_cast<float>(1.0 - wc1 / pi); break;
      }
    } else {
      switch (d.band) {
        case FirBand::lowpass: hd[n] = static_cast<float>(std::sin(m * wc1) / (m * pi)); break;
        case FirBand::bandstop:
          hd[n] = static_cast<float>((std::sin(m * pi) + std::sin(m * wc1) - std::sin(m * wc2)) / (m * pi));
          break;
        case FirBand::bandpass: hd[n] = static_cast<float>((std::sin(m * wc2) - std::sin(m * wc1)) / (m * pi)); break;
        case FirBand::highpass: hd[n] = static_cast<float>((std::sin(m * pi) - std::sin(m * wc1)) / (m * pi)); break;
      }
    }
    // A float times a float is exact in double: one rounding, as stored.
    h_out[n] = static_cast<float>(static_cast<double>(hd[n]) * w[n]);
  }
}

}  // namespace ecg
