// Filter design: the three designs checked against a table of allowed gain
// per band, through our own DFT, plus the figures a design must hit exactly.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "state/state.h"
#include "dsp/dft.h"
#include "dsp/filter.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

constexpr double pi = 3.141592653589793;

struct Band {
  double lo, hi;  // in units of pi rad/sample, both included
  double min_gain, max_gain;
};

struct Design {
  const char* name;
  int code;
  std::vector<Band> bands;  // checked at the DFT bins inside each band
  std::vector<double> half_gain_at;  // band edges, in units of pi
};

const std::array<Design, 3> designs = {{
    {"low-pass", low_pass,
     {{0.0, 0.45, 0.999, 1.001}, {0.505, 1.0, 0.0, 0.0002}},
     {0.48}},
    {"band-reject", band_reject,
     {{0.0, 0.35, 0.999, 1.001}, {0.399, 0.401, 0.0003, 0.0005}, {0.45, 1.0, 0.999, 1.001}},
     {0.376, 0.424}},
    {"high-pass", high_pass,
     {{0.0, 0.0, 0.12, 0.14}, {0.04, 1.0, 0.999, 1.001}},
     {0.012}},
}};

// |H(e^jw)| of h[0..n-1], in double, at any frequency.
double gain_at(double w, int n) {
  double re = 0.0, im = 0.0;
  for (int k = 0; k < n; ++k) {
    re += h[k] * std::cos(w * k);
    im -= h[k] * std::sin(w * k);
  }
  return std::hypot(re, im);
}

using test::bits;
using test::Bits;

class FilterDesign : public test::FreshState {};

TEST_F(FilterDesign, GainStaysInsideItsBands) {
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    tolead = 230;
    filt(d.code);
    for (int k = 0; k < 230; ++k) xr[k] = h[k];
    dft();
    for (const Band& band : d.bands) {
      int bins = 0;
      for (int k = 0; k <= 115; ++k) {
        const double w = 2.0 * k / 230;
        if (w < band.lo - 1e-12 || w > band.hi + 1e-12) continue;
        ++bins;
        const double g = std::hypot(s1[k], s2[k]);
        EXPECT_GE(g, band.min_gain) << "bin " << k << " (" << w << " pi)";
        EXPECT_LE(g, band.max_gain) << "bin " << k << " (" << w << " pi)";
      }
      EXPECT_GT(bins, 0) << "band " << band.lo << ".." << band.hi << " holds no bin";
    }
    for (double edge : d.half_gain_at) EXPECT_NEAR(gain_at(edge * pi, 230), 0.5, 0.001) << edge << " pi";
  }
}

TEST_F(FilterDesign, CoefficientSumsAndCentres) {
  struct Case {
    int code;
    double sum, sum_tol;
    float centre;
  };
  const std::array<Case, 3> cases = {{
      {low_pass, 1.0, 1e-4, 0.48f},
      {band_reject, 1.0, 1e-4, 0.952f},
      {high_pass, 0.1318, 1e-3, 0.988f},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tolead = 230;
    filt(c.code);
    double sum = 0.0;
    for (int k = 0; k < 230; ++k) sum += h[k];
    EXPECT_NEAR(sum, c.sum, c.sum_tol);
    EXPECT_FLOAT_EQ(h[115], c.centre);  // w[115] = 1
    EXPECT_LT(std::fabs(h[0]), 1e-12);  // w[0] = 0 up to rounding
    for (int m = 1; m <= 114; ++m) EXPECT_FLOAT_EQ(h[115 + m], h[115 - m]) << "m = " << m;
    EXPECT_EQ(i, 230);
  }
  tolead = 230;
  filt(low_pass);
  EXPECT_EQ(h[115], 0.48f);  // 2 x 0.24 exactly, times a window of exactly 1
}

TEST_F(FilterDesign, OtherCodesChangeNothing) {
  tolead = 230;
  filt(band_reject);
  const Buffer before = h;
  for (int code : {0, 4, 7, -1, 32767}) {
    SCOPED_TRACE(code);
    i = 77;
    filt(code);
    EXPECT_EQ(bits(h), bits(before));
    EXPECT_EQ(i, 77);
  }
  reset_state();
  tolead = 230;
  filt(4);
  for (float v : h) EXPECT_EQ(std::bit_cast<uint32_t>(v), 0u);  // zeros if nothing was designed
}

TEST_F(FilterDesign, CountsAtTheEdges) {
  const float mark = 12345.0f;
  struct Case {
    int16_t count;
    int written;  // coefficients written
  };
  const std::array<Case, 6> cases = {{{0, 0}, {-5, 0}, {1, 1}, {229, 229}, {230, 230}, {300, 230}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    for (int code : {low_pass, band_reject, high_pass}) {
      h.fill(mark);
      i = 99;
      tolead = c.count;
      filt(code);
      for (int k = 0; k < 230; ++k) {
        if (k < c.written)
          EXPECT_NE(h[k], mark) << k;
        else
          EXPECT_EQ(h[k], mark) << k;
      }
      EXPECT_EQ(i, c.written);
    }
  }

  // N = 1: M = 0, so h[0] = hd[0] x w[0] with w[0] = 0 up to rounding.
  tolead = 1;
  filt(low_pass);
  EXPECT_LT(std::fabs(h[0]), 1e-12);

  // A count above the buffers designs exactly the 230-point filter.
  tolead = 230;
  filt(high_pass);
  const Buffer at_230 = h;
  tolead = 300;
  filt(high_pass);
  EXPECT_EQ(bits(h), bits(at_230));

  // N = 229: M = 114 while the window peaks between 114 and 115, below 1.
  tolead = 229;
  filt(low_pass);
  EXPECT_LT(h[114], 0.48f);
  EXPECT_GT(h[114], 0.4799f);
}

// design_filter writes the coefficients filt leaves in h, and no state;
// filt leaves the shared index at N.
TEST_F(FilterDesign, DesignIntoAnArrayGivesTheSameBits) {
  for (const int n_len : {0, 1, 2, 115, 229, 230})
    for (const int code : {0, low_pass, band_reject, high_pass, 4}) {
      SCOPED_TRACE(testing::Message() << "N " << n_len << " code " << code);
      reset_state();
      tolead = static_cast<int16_t>(n_len);
      std::array<float, buffer_len> got;
      got.fill(-1.0f);
      design_filter(code, n_len, got.data());
      EXPECT_EQ(std::bit_cast<Bits>(h), std::bit_cast<Bits>(Buffer{}));
      EXPECT_EQ(i, 0);
      h.fill(-1.0f);
      filt(code);
      EXPECT_EQ(std::bit_cast<Bits>(got), std::bit_cast<Bits>(h));
      const bool designed = code >= low_pass && code <= high_pass;
      EXPECT_EQ(i, designed ? n_len : 0);
    }
}

}  // namespace
}  // namespace ecg
