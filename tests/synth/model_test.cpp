// The model and its tachogram on their own: the RR series' mean, spread
// and two-peaked spectrum, the premature and irregular rhythms, and the
// integrator against a finely integrated reference.
#include "tools/synth/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "tools/synth/rhythm.h"

namespace ecg::synth {
namespace {

// Rhythm is built here from the settings, so each call restarts the series from the same seed. The
// beat that reaches first_r_s + seconds is drawn but not kept: with first_r_s 0.5 and 60 s, the R
// times all lie below 60.5 s.
std::vector<Beat> beats_for(const RhythmSettings& s, double seconds) {
  Rhythm r(s);
  std::vector<Beat> out;
  for (Beat b = r.next(); b.r_s < s.first_r_s + seconds; b = r.next()) out.push_back(b);
  return out;
}

// The intervals between the first and last R add up to their distance, so no loop is needed: 61
// beats from 0.5 s to 60.5 s give 60 / 60 = 1 s. It needs two beats or more, as the divisor is the
// count less one.
double mean_rr(const std::vector<Beat>& b) {
  return (b.back().r_s - b.front().r_s) / static_cast<double>(b.size() - 1);
}

TEST(Rhythm, MeanRrMatchesTheRateOverAMinute) {
  struct Case {
    RhythmKind kind;
    double rate, sd;
  };
  for (const Case c : {Case{RhythmKind::sinus, 45, 1}, Case{RhythmKind::sinus, 70, 3}, Case{RhythmKind::sinus, 120, 1.5},
                       Case{RhythmKind::pvc, 72, 1}, Case{RhythmKind::irregular, 95, 18}}) {
    for (uint64_t seed : {1u, 2u, 77u}) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " rate " << c.rate << " seed " << seed);
      RhythmSettings s;
      s.kind = c.kind, s.rate_bpm = c.rate, s.rate_sd_bpm = c.sd, s.seed = seed;
      const auto b = beats_for(s, 60);
      // The tolerance is 2 % of the interval: at 45/min the mean must be 1.333 s within 0.027 s.
      EXPECT_NEAR(mean_rr(b), 60 / c.rate, 0.02 * 60 / c.rate);
    }
  }
}

TEST(Rhythm, SinusSpectrumHasMayerAndRespiratoryPeaksInTheSetRatio) {
  RhythmSettings s;
  // At 60/min the mean RR is 1 s, which is the 1.0 taken off each sample below. A rate sd of 3/min
  // then means an RR sd of about 3 / 60 = 0.05 s.
  s.rate_bpm = 60, s.rate_sd_bpm = 3, s.seed = 5;
  Rhythm r(s);
  // The tachogram sampled at 2 Hz for 20 minutes; power by direct DFT.
  const double fs = 2, seconds = 1200;
  std::vector<double> x;
  // The step of 0.5 s is exact in binary, so t does not drift and the loop gives 2400 samples.
  for (double t = 0; t < seconds; t += 1 / fs) x.push_back(r.sinus_rr(t) - 1.0);
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
  double var = 0;
  // The comma makes one loop body of both steps: the mean comes off v first, and only then is v
  // squared into var.
  for (double& v : x) v -= mean, var += v * v;
  var /= static_cast<double>(x.size());
  EXPECT_NEAR(std::sqrt(var), 1.0 * 3 / 60, 0.3 * 3 / 60) << "RR sd from the rate's sd";
  // Sums the power from lo up to hi in steps of 1/1200 Hz, the resolution of a 20 minute series.
  // One-sided power is enough, since only ratios of bands are compared and a common factor
  // cancels.
  auto band = [&](double lo, double hi) {
    double p = 0;
    const auto n = static_cast<double>(x.size());
    for (double f = lo; f < hi; f += 1 / seconds) {
      double re = 0, im = 0;
      for (std::size_t k = 0; k < x.size(); ++k) {
        const double ph = 2 * std::numbers::pi * f * static_cast<double>(k) / fs;
        re += x[k] * std::cos(ph);
        im -= x[k] * std::sin(ph);
      }
      p += (re * re + im * im) / (n * n);
    }
    return p;
  };
  // The two peaks are looked for around 0.1 and 0.25 Hz. The bands of elsewhere keep a little away
  // from both, so the skirts of a peak are not counted as stray power.
  const double lf = band(0.05, 0.15), hf = band(0.2, 0.3), elsewhere = band(0.35, 0.6) + band(0.16, 0.19);
  EXPECT_NEAR(lf / hf, 0.5, 0.1);
  EXPECT_LT(elsewhere, 0.01 * (lf + hf));
}

TEST(Rhythm, PrematureBeatsComeEarlyWithACompensatoryPause) {
  RhythmSettings s;
  s.kind = RhythmKind::pvc, s.rate_bpm = 72, s.seed = 3;
  const auto b = beats_for(s, 120);
  // A second rhythm from the same settings has the same tachogram as the one that made b, and can
  // be asked for the sinus interval at any beat's time.
  const Rhythm tachogram(s);
  int ventricular = 0;
  // Both neighbours of beat k are read, so the first and last beats are left out.
  for (std::size_t k = 1; k + 1 < b.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(b[k].type == BeatType::ventricular, b[k].index % 4 == 3);
    if (b[k].type != BeatType::ventricular) continue;
    ++ventricular;
    // The sinus interval the rhythm would have had here.
    const double sinus = tachogram.sinus_rr(b[k - 1].r_s);
    // With a sinus interval of 0.833 s (72/min), the premature interval must be below 0.583 s and
    // the next above 1.083 s, while the two together make 1.667 s to within 1 ms.
    EXPECT_NEAR(b[k - 1].rr_before_s, sinus, 0.1 * sinus);
    EXPECT_LT(b[k].rr_before_s, 0.7 * sinus);
    EXPECT_GT(b[k + 1].rr_before_s, 1.3 * sinus);
    EXPECT_NEAR(b[k + 1].r_s - b[k - 1].r_s, 2 * sinus, 0.001);
  }
  // Two minutes at 72/min hold about 144 beats, a quarter of them ventricular. The count keeps the
  // test from passing when the loop met none.
  EXPECT_GT(ventricular, 30);
}

TEST(Rhythm, IrregularIntervalsVaryWithoutPattern) {
  RhythmSettings s;
  s.kind = RhythmKind::irregular, s.rate_bpm = 95, s.rate_sd_bpm = 18, s.seed = 9;
  const auto b = beats_for(s, 300);
  std::vector<double> rr;
  for (std::size_t k = 1; k < b.size(); ++k) rr.push_back(b[k].rr_before_s);
  const double m = std::accumulate(rr.begin(), rr.end(), 0.0) / static_cast<double>(rr.size());
  double var = 0, lag1 = 0;
  for (std::size_t k = 0; k < rr.size(); ++k) {
    var += (rr[k] - m) * (rr[k] - m);
    // Products of neighbouring deviations: lag1 / var is near -1 for intervals that alternate long
    // and short, near +1 for a slow drift, and near 0 when unrelated.
    if (k > 0) lag1 += (rr[k] - m) * (rr[k - 1] - m);
  }
  EXPECT_GT(std::sqrt(var / static_cast<double>(rr.size())) / m, 0.12) << "irregular";
  EXPECT_LT(std::fabs(lag1 / var), 0.25) << "successive intervals unrelated";
}

TEST(Rhythm, SameSeedSameBeats) {
  RhythmSettings s;
  s.kind = RhythmKind::irregular, s.rate_sd_bpm = 10;
  const auto a = beats_for(s, 30), b = beats_for(s, 30);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k].r_s, b[k].r_s);
  s.seed = 2;
  // The fourth R is compared, because the first is placed by first_r_s and not by the seed.
  EXPECT_NE(beats_for(s, 30)[3].r_s, a[3].r_s);
}

// One beat of one event in lead II, no base line: the model's output
// against z' = G'(t) - z integrated by the trapezoid rule at 1 us.
TEST(Model, Rk4FollowsTheEquationClosely) {
  BeatShape shape;
  shape.qrs_width_s = 0.1;
  shape.leads[0].qrs[0] = {0.0, 0.1, 1.5};   // R: 1.5 mV, sd 10 ms
  shape.leads[0].t = {0.3, 0.06, 0.4};        // T: 0.4 mV, sd 60 ms at 60/min
  RhythmSettings rs;
  // With no spread in the rate the R times are exactly 0.5 and 1.5 s, which the reference below
  // writes out by hand.
  rs.rate_bpm = 60, rs.rate_sd_bpm = 0, rs.first_r_s = 0.5;
  Rhythm rhythm(rs);
  Extras x;
  x.baseline_mv = 0;
  Model m(rhythm, shape, shape, 1.0, x, 0.0);
  std::array<std::vector<double>, lead_count> out;
  m.run(1500, out);
  ASSERT_EQ(out[0].size(), 1500u);

  std::vector<Event> events = beat_events({0, 0.5, 1.0, BeatType::normal}, shape, 1.0);
  // The second beat's R lies just past the last sample at 1.499 s, but its rise (5 sd = 50 ms)
  // begins at 1.45 s, so the reference needs it too.
  const std::vector<Event> second = beat_events({1, 1.5, 1.0, BeatType::normal}, shape, 1.0);
  events.insert(events.end(), second.begin(), second.end());
  // G'(t) for lead II: the derivative of a sum of Gaussians, each mv high. It sums every event in
  // full, with no cut at 5 sd.
  auto slope = [&](double t) {
    double f = 0;
    for (const Event& e : events) {
      if (e.lead != 0) continue;
      const double d = t - e.centre_s;
      f -= e.mv * d / (e.sd_s * e.sd_s) * std::exp(-0.5 * d * d / (e.sd_s * e.sd_s));
    }
    return f;
  };
  double z = 0, worst = 0, peak = 0;
  constexpr double dt = 1e-6;
  for (int n = 0; n < 1500; ++n) {
    // Compared before z is advanced, so output sample n is held against the reference at n ms,
    // starting from z = 0.
    worst = std::max(worst, std::fabs(out[0][static_cast<std::size_t>(n)] - z));
    peak = std::max(peak, z);
    for (int k = 0; k < 1000; ++k) {
      // The time is worked out from the counters, not summed up, so rounding does not grow over
      // 1.5 million steps.
      const double t = n * 1e-3 + k * dt;
      const double f0 = slope(t), f1 = slope(t + dt);
      // Trapezoid on the linear equation, solved for the new z.
      z = (z * (1 - dt / 2) + dt / 2 * (f0 + f1)) / (1 + dt / 2);
    }
  }
  // Events count from 5 sd, where they are 4e-6 of their height: the
  // difference stays far below the record's unit of 0.02 mV.
  EXPECT_LT(worst, 1e-5) << "mV";
  // The -z term leaks a little on the way up: half the R's area, 1.5 * 0.01 * 2.507 / 2 = 0.019,
  // leaves a peak of about 1.48 mV.
  EXPECT_NEAR(peak, 1.5, 0.05) << "the R event is a bump of its height";
  for (const auto& lead : {out[1], out[2], out[3]})
    for (double v : lead) ASSERT_EQ(v, 0.0) << "leads without events stay on the base line";
}

}  // namespace
}  // namespace ecg::synth
