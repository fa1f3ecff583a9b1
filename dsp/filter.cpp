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
// The symmetric form (FirForm::symmetric) is the textbook one: the same
// windows over T - 1, the ideal response at j - (T - 1) / 2, all in double;
// unit gain divides by the gain at the frequency FirScale names, as scipy's
// firwin does.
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

namespace {

// The ideal response of `d` at t samples from its centre (t may be a half
// integer), edges wc1 and wc2 in rad/sample.
double ideal_at(const FirDesign& d, double t, double wc1, double wc2) {
  if (t == 0) {
    switch (d.band) {
      case FirBand::lowpass: return wc1 / pi;
      case FirBand::bandstop: return 1.0 - (wc2 - wc1) / pi;
      case FirBand::bandpass: return (wc2 - wc1) / pi;
      case FirBand::highpass: return 1.0 - wc1 / pi;
    }
  }
  switch (d.band) {
    case FirBand::lowpass: return std::sin(t * wc1) / (t * pi);
    case FirBand::bandstop: return (std::sin(t * pi) + std::sin(t * wc1) - std::sin(t * wc2)) / (t * pi);
    case FirBand::bandpass: return (std::sin(t * wc2) - std::sin(t * wc1)) / (t * pi);
    case FirBand::highpass: return (std::sin(t * pi) - std::sin(t * wc1)) / (t * pi);
  }
  return 0.0;
}

// The taps of `d` for n_len points before their last rounding: tap j at
// n = first + j, t[j] its distance from the design's centre. The periodic
// form keeps the program's single-precision window and ideal response, whose
// product is exact in double.
struct Taps {
  int first = 0, count = 0;
  std::array<double, buffer_len> value{}, t{};
};

Taps design_taps(const FirDesign& d, int n_len) {
  Taps out;
  const int mid = n_len / 2;
  const int taps = taps_for(d, n_len);
  // The centre of the taps on the centre the filtering pass takes the delay
  // out of.
  out.first = mid - taps / 2;
  out.count = taps;
  const BandEdges edges = band_edges(d);
  const float wc1 = static_cast<float>(edges.w[0]), wc2 = static_cast<float>(edges.w[1]);

  if (d.form == FirForm::symmetric) {
    // The textbook form keeps every value in double until the last rounding,
    // its cut-offs included.
    const double centre = (taps - 1) / 2.0;
    const double w1 = d.f1_hz / sample_rate_hz * two_pi, w2 = d.f2_hz / sample_rate_hz * two_pi;
    for (int j = 0; j < taps; ++j) {
      const double t = j - centre;
      out.t[std::size_t(j)] = t;
      // The same windows over T - 1 (a single tap: 1).
      const double w = taps > 1 ? window_at(d, 2.0 * j, 4.0 * j, taps - 1) : 1.0;
      out.value[std::size_t(j)] = ideal_at(d, t, w1, w2) * w;
    }
    return out;
  }

  // The low-pass centre value is twice the cut-off as a fraction of the
  // sampling rate, stored in single precision (0.48 for 30 Hz).
  const float fcn = static_cast<float>(d.f1_hz / sample_rate_hz);
  for (int j = 0; j < taps; ++j) {
    const int n = out.first + j;
    // 2n, 4n and m are formed as 16-bit integers, as the design defines them.
    const double two_j = static_cast<int16_t>(2 * j);
    const double four_j = static_cast<int16_t>(4 * j);
    const double m = static_cast<int16_t>(n - mid);
    const float w = static_cast<float>(window_at(d, two_j, four_j, taps));
    // The ideal response in double, stored in single precision.
    const float hd = m == 0 && d.band == FirBand::lowpass ? 2.0f * fcn : static_cast<float>(ideal_at(d, m, wc1, wc2));
    out.t[std::size_t(j)] = m;
    // A float times a float is exact in double: one rounding, as stored.
    out.value[std::size_t(j)] = static_cast<double>(hd) * w;
  }
  return out;
}

// The frequency unit_gain scales at, rad/sample: for band-pass the centre of
// the edges the form uses.
double scale_rad(const FirDesign& d) {
  switch (d.band) {
    case FirBand::lowpass:
    case FirBand::bandstop: return 0.0;
    case FirBand::highpass: return pi;
    case FirBand::bandpass: break;
  }
  if (d.form == FirForm::symmetric) return (d.f1_hz + d.f2_hz) / sample_rate_hz * pi;
  const BandEdges e = band_edges(d);
  return (e.w[0] + e.w[1]) / 2;
}

double gain_of(const FirDesign& d, const Taps& taps) {
  const double w = scale_rad(d);
  double re = 0.0, im = 0.0;
  for (int j = 0; j < taps.count; ++j) {
    re += taps.value[std::size_t(j)] * std::cos(w * taps.t[std::size_t(j)]);
    im -= taps.value[std::size_t(j)] * std::sin(w * taps.t[std::size_t(j)]);
  }
  return std::sqrt(re * re + im * im);
}

}  // namespace

double scale_gain(const FirDesign& d, int n_len) {
  if (n_len <= 0) return 0.0;
  return gain_of(d, design_taps(d, n_len));
}

double kept_delay(const FirDesign& d, int n_len) {
  const int taps = taps_for(d, n_len);
  if (d.form != FirForm::symmetric) return 0.0;
  // Tap j sits at N / 2 - T / 2 + j; the centre (T - 1) / 2 of a symmetric
  // design is then at N / 2 - 1/2 for an even T.
  return taps % 2 == 0 ? -0.5 : 0.0;
}

void design_fir(const FirDesign& d, int n_len, float* h_out) {
  for (int n = 0; n < n_len; ++n) h_out[n] = 0.0f;
  if (n_len <= 0) return;
  const Taps taps = design_taps(d, n_len);
  double divisor = 1.0;
  if (d.scale == FirScale::unit_gain) {
    const double g = gain_of(d, taps);
    if (g >= min_unit_gain) divisor = g;
  }
  for (int j = 0; j < taps.count; ++j) {
    const double v = taps.value[std::size_t(j)];
    h_out[taps.first + j] = static_cast<float>(divisor == 1.0 ? v : v / divisor);
  }
}

}  // namespace ecg
