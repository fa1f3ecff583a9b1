// The run's description of its filtering step against what the step does:
// the list of passes for every kind of code, and each reported gain against
// the ratio of the filtered and the noisy spectra of the same run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "dsp/filter.h"
#include "lab/design.h"
#include "lab/figures.h"
#include "records/record.h"
#include "sim/filterpass.h"
#include "sim/passes.h"
#include "state/state.h"
#include "tests/sim/sim_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

const fs::path samples_dir = fs::path(ECG_TEST_DATA).parent_path().parent_path() / "samples";

std::vector<ecg> records_of(const std::string& file) {
  std::vector<ecg> out;
  read_records((samples_dir / file).string(), [&](const ecg& r, const RecordBytes&) { out.push_back(r); });
  return out;
}

TEST(FilterSteps, ListThePassesTheStepRunsAndTheRewrite) {
  struct Case {
    int16_t ha, p3;
    bool design;
    std::vector<int> codes;  // 0 for the design of one's own
    int16_t kept;
    bool smoothing;
  };
  const std::array<Case, 9> cases{{
      {4, 0, false, {}, 0, false},  // no filter: not even the smoothing
      {composite_noise, -2, false, {}, -2, false},
      {4, 1, false, {low_pass}, 1, true},
      {1, 2, false, {band_reject}, 2, true},
      {2, 3, false, {high_pass}, 3, true},
      {composite_noise, band_reject_composite, false, {band_reject, high_pass}, band_reject, true},
      {1, band_reject_composite, false, {band_reject}, band_reject, true},
      {composite_noise, 7, false, {7, high_pass}, 7, true},
      {composite_noise, band_reject_composite, true, {0, high_pass}, band_reject_composite, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE("ha " + std::to_string(c.ha) + " p3 " + std::to_string(c.p3) + (c.design ? " design" : ""));
    FilterPlan plan;
    if (c.design) plan.design = lab::parse_design("lowpass:20");
    const FilterSteps s = filter_steps(c.ha, c.p3, plan);
    std::vector<int> codes;
    for (const FilterPass& p : s.passes) codes.push_back(p.kind == PassKind::design ? 0 : p.code);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(s.p3_kept, c.kept);
    EXPECT_EQ(s.rewritten(), c.kept != c.p3);
    EXPECT_EQ(s.smoothing, c.smoothing);

    // The step leaves p3 as the list says.
    reset_state();
    tolead = 230;
    ha = c.ha;
    p3 = c.p3;
    filter_step(plan);
    EXPECT_EQ(p3, c.kept);
  }
}

// |F_k| against |A_k| |X_k|, F the filtered and X the noisy spectrum of one
// run, A the gain the description reports (bin 0 included). For even N = 2m
// the pass is exactly A times its input but for three things, bounded here
// per pass p on its input u (the noisy trace first, then the previous pass's
// output):
//  - xr[0] is h[0], not leads[0] = l0: adds h[0] - l0 to every input bin,
//    |A_k| |h[0] - l0| at the output;
//  - leads[0] is never written: the output of time 0, y[m] of the circular
//    convolution y = h * u (worked out here in double), gives way to l0: at
//    most |y[m]| + |l0| on every bin;
//  - single precision: the dft of u, the product, the idft and the dft of
//    the result are sums of N rounded terms; Higham's bound (N 2^-24 of the
//    sum of the terms' magnitudes) on each, with the idft's errors, which
//    are independent from sample to sample, coming back through the last dft
//    at their root-sum-square, is within 4 N 2^-24 ||h||_1 ||u||_1 per bin.
// Each pass's bound reaches the output through the later passes' gains; the
// bound on | |F_k| - |A_k X_k| | divided by |X_k| is the tolerance of the
// ratio at bin k.
std::vector<double> circular(const std::vector<float>& h, const std::vector<double>& u) {
  const std::size_t n = u.size();
  std::vector<double> y(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) y[i] += double(h[j]) * u[(i + n - j) % n];
  return y;
}

TEST(RunDescription, ReportedGainIsTheRatioOfTheRunsSpectra) {
  struct Case {
    const char* file;
    int16_t lead, ha, p3;
    const char* design;  // "" for the codes
    int points;          // the lead's length, even
  };
  const std::array<Case, 8> cases{{
      {"mit100_normal.dat", 1, 2, 3, "", 230},
      {"mit100_normal.dat", 1, 1, 2, "", 230},
      {"ptb_mi.dat", 2, 0, 1, "", 230},
      {"ptb_mi.dat", 1, composite_noise, band_reject_composite, "", 230},
      {"syn_normal.dat", 3, 1, 0, "bandstop:48-52", 200},
      {"syn_pvc.dat", 1, 2, 0, "highpass:2", 230},
      {"syn_tachy.dat", 4, composite_noise, 0, "lowpass:20", 160},
      {"syn_wide_qrs.dat", 2, 0, 0, "bandpass:5-25", 230},
  }};
  const double eps = std::ldexp(1.0, -24);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " noise " + std::to_string(c.ha) + " filter " + std::to_string(c.p3) + " " +
                 c.design + " N " + std::to_string(c.points));
    ecg record = records_of(c.file).at(0);
    lead(record, c.lead).count = static_cast<int16_t>(c.points);
    RunPlan plan;
    plan.filter.smoothing = false;
    if (*c.design) {
      plan.filter.design = lab::parse_design(c.design);
      plan.filter.design->taps = 101;
    }
    const lab::Figures f = lab::record_figures(record, Codes{c.lead, c.ha, c.p3}, plan, 1000);
    ASSERT_EQ(f.samples, c.points);
    const RunDescription& d = f.filtering;
    ASSERT_FALSE(d.passes.empty());
    ASSERT_FALSE(d.steps.smoothing);
    const std::size_t bins = std::size_t(c.points / 2 + 1);
    ASSERT_EQ(d.applied.size(), bins);

    const double l0 = f.noisy.plotted[0];
    EXPECT_EQ(f.filtered.plotted[0], l0);  // the pass never writes leads[0]
    const std::size_t n = std::size_t(c.points), m = n / 2;
    std::vector<double> u(f.noisy.plotted.begin(), f.noisy.plotted.end());
    std::vector<double> bound(bins, 0.0);
    for (const PassResponse& p : d.passes) {
      double h_1 = 0, u_1 = 0;
      for (float v : p.h) h_1 += std::fabs(double(v));
      u[0] = p.h[0];
      for (double v : u) u_1 += std::fabs(v);
      const std::vector<double> y = circular(p.h, u);
      for (std::size_t k = 0; k < bins; ++k)
        bound[k] = p.applied[k] * (bound[k] + std::fabs(double(p.h[0]) - l0)) + std::fabs(y[m]) + std::fabs(l0) +
                   4 * c.points * eps * h_1 * u_1;
      // The next pass's input: this one's output put back in time.
      for (std::size_t i = 1; i < n; ++i) u[i] = y[(i + m) % n];
      u[0] = l0;
    }
    int tight = 0;
    for (std::size_t k = 0; k < bins; ++k) {
      if (d.applied[k] <= 0.1) continue;
      const double x = f.noisy.magnitude[k], y = f.filtered.magnitude[k];
      const double tolerance = bound[k] / x;
      if (tolerance < 0.05) ++tight;
      EXPECT_NEAR(y / x, d.applied[k], tolerance) << "bin " << k;
    }
    // The bound is small against the trace's strong bins, so the check holds
    // the figure close at least where the signal is.
    EXPECT_GT(tight, 0);
    // Bin 0, the mean, passes the pass as it is.
    EXPECT_EQ(d.applied[0], 1.0);
  }
}

// What lab/ works out beside a run (a fresh detection, a design's report,
// a step's description, a spectrum) is done on arrays of its own: every
// buffer and the state the pipeline keeps are as they were.
TEST(RunDescription, LabFiguresBesideARunTouchNoBuffer) {
  reset_state();
  for (Buffer* b : {&leads, &xr, &h, &s1, &s2, &s3, &s4, &dc})
    for (int k = 0; k < buffer_len; ++k) (*b)[std::size_t(k)] = static_cast<float>(k % 7) - 3.5f;
  tolead = 200;
  rtime = 17;
  rmax = 5;
  i = 99;
  leadz = 2;
  const test::BufferBits before = test::buffer_bits();

  const ecg record = records_of("ptb_mi.dat").at(0);
  const QrsResult q = lab::fresh_qrs(record, 1);
  EXPECT_GT(q.rtime, 0);
  FilterPlan plan;
  plan.design = lab::parse_design("bandstop:48-52");
  const lab::DesignReport r = lab::design_report(*plan.design, 230);
  EXPECT_EQ(r.h.size(), 230u);
  const RunDescription d = describe_filtering(composite_noise, 7, FilterPlan{}, 230, h.data());
  ASSERT_EQ(d.passes.size(), 2u);
  EXPECT_EQ(d.passes[0].h, std::vector<float>(h.begin(), h.begin() + 230));  // h as the step finds it
  EXPECT_EQ(lab::magnitude_of(xr.data(), 230).size(), 116u);

  EXPECT_EQ(test::buffer_bits(), before);
  EXPECT_EQ(tolead, 200);
  EXPECT_EQ(rtime, 17);
  EXPECT_EQ(rmax, 5);
  EXPECT_EQ(i, 99);
  EXPECT_EQ(leadz, 2);
  reset_state();
}

// The smoothing's own response, as the description names it, against what
// smooth() does to a sinusoid of bin k: over 229 samples from zero history,
// the first two outputs miss up to 2 A, and each of the N - 1 truncations to
// 16 bits costs at most 1; against a bin of A (N - 1) / 2 that is at most
// (4 A + 2 N) / (A (N - 1)) of the ratio.
TEST(RunDescription, SmoothingResponseIsWhatSmoothDoes) {
  const int n = 230;
  ASSERT_TRUE(describe_filtering(4, 1, FilterPlan{}, n, nullptr).steps.smoothing);
  const std::vector<double> response = smoothing_response(n);
  ASSERT_EQ(response.size(), std::size_t(n / 2 + 1));
  EXPECT_EQ(response[0], 1.0);
  EXPECT_NEAR(response[n / 2], 0.0, 1e-15);
  const double a = 8000;
  for (const int k : {3, 23, 57, 90, 110}) {
    SCOPED_TRACE("bin " + std::to_string(k));
    reset_state();
    tolead = n;
    for (int t = 1; t < n; ++t) leads[std::size_t(t)] = static_cast<float>(a * std::cos(2 * M_PI * k * t / n));
    const auto bin = [&](const Buffer& x) {
      double re = 0, im = 0;
      for (int t = 1; t < n; ++t) {
        re += x[std::size_t(t)] * std::cos(2 * M_PI * k * t / n);
        im -= x[std::size_t(t)] * std::sin(2 * M_PI * k * t / n);
      }
      return std::hypot(re, im);
    };
    const double before = bin(leads);
    smooth();
    const double tolerance = (4 * a + 2 * n) / (a * (n - 1));
    EXPECT_NEAR(bin(leads) / before, response[std::size_t(k)], tolerance);
  }
  reset_state();
}

}  // namespace
}  // namespace ecg
