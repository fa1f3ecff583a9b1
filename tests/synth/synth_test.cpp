// Records made by the generator checked on their data: the truth's R times
// sit on the lead's local maxima, rates, QRS widths, premature beats and
// their pauses, the leads' polarity, ST elevation, low voltage, and the
// same bytes from the same seed. The truth file's writer and reader.
#include "tools/synth/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "records/record.h"
#include "tools/truth/truth.h"

namespace ecg::synth {
namespace {

// What one generator run gave: records[k] and truth[k] describe the same stretch of signal, and
// the times in truth[k] count from that record's own start.
struct Made {
  std::vector<ecg> records;
  std::vector<truth::RecordTruth> truth;
  std::optional<double> rate;
};

// Runs the generator on a preset's defaults with only the length and seed changed. The callback
// copies each record and its truth and returns true to go on. An empty why and the full number of
// records are checked here, so the tests need not.
Made make(const std::string& preset, int64_t records, uint64_t seed = 1) {
  const Preset* p = find_preset(preset);
  EXPECT_NE(p, nullptr) << preset;
  Settings s = defaults(*p);
  s.records = records;
  s.seed = seed;
  Made m;
  std::string why;
  m.rate = generate(
      s,
      [&](const ecg& r, const truth::RecordTruth& t, std::string&) {
        m.records.push_back(r);
        m.truth.push_back(t);
        return true;
      },
      why);
  EXPECT_EQ(why, "");
  EXPECT_EQ(m.records.size(), static_cast<std::size_t>(records));
  return m;
}

// The lead order of the truth: 0 II, 1 V1, 2 V4, and V6 for what is left.
const Lead& lead_of(const ecg& r, int l) { return l == 0 ? r.l2 : l == 1 ? r.v1 : l == 2 ? r.v4 : r.v6; }

double mv(const Lead& lead, int i) { return lead.samples[static_cast<std::size_t>(i)] * mv_per_unit; }

// Rounds to the nearest sample: at 8 ms a sample, 0.09 s is 11.25 and gives 11. A time just short
// of the record's end, such as 1.839 s, gives 230, one past the last sample, so callers check the
// range before they read.
int index_of(double t_s) { return static_cast<int>(std::lround(t_s / seconds_per_sample)); }

// Every beat of one lead over the whole signal, on one clock.
std::vector<truth::Beat> beats_of(const Made& m, int l) {
  std::vector<truth::Beat> out;
  for (const auto& t : m.truth)
    for (truth::Beat b : t.leads[static_cast<std::size_t>(l)]) {
      // The beat is a copy, so the truth in m keeps its record-relative times. An R at 0.5 s in a
      // record that starts at 3.68 s becomes 4.18 s, and differences across a record's edge are
      // then true RR intervals.
      b.r_time_s += t.start_s;
      *b.qrs_onset_s += t.start_s;
      *b.qrs_end_s += t.start_s;
      out.push_back(b);
    }
  return out;
}

std::vector<std::string> preset_keys() {
  std::vector<std::string> k;
  for (const Preset& p : presets()) k.push_back(p.key);
  return k;
}

// How far a lead's R falls from its peak `delta_s` away from it: the sum of
// the beat's events near the peak (the model's relaxation, 1 s, and the
// base line barely move over a few ms). The record's sample nearest the
// truth's R lies up to half a sample (4 ms) from the peak, and a narrow r
// on the flank of a deep S (V1) falls by almost half its height there.
double fall_from_peak(const Preset& p, bool ventricular, int l, double delta_s) {
  const BeatShape shape = ventricular ? p.ventricular() : p.normal(p.qrs_width_s);
  Beat beat;
  beat.rr_before_s = 60 / p.rate_bpm;
  const BeatInfo info = beat_info(beat, shape);
  const auto events = beat_events(beat, shape, p.gain);
  auto at = [&](double t) {
    double z = 0;
    for (const Event& e : events)
      if (e.lead == l) z += e.mv * std::exp(-0.5 * (t - e.centre_s) * (t - e.centre_s) / (e.sd_s * e.sd_s));
    return z;
  };
  const auto li = static_cast<std::size_t>(l);
  double peak_t = info.r_centre_s[li];
  for (double t = info.r_centre_s[li] - 2 * info.r_sd_s[li]; t <= info.r_centre_s[li] + 2 * info.r_sd_s[li]; t += 1e-5)
    if (at(t) > at(peak_t)) peak_t = t;
  return at(peak_t) - at(peak_t + delta_s);
}

TEST(Synth, TruthRTimesFallOnTheLeadsLocalMaxima) {
  for (const std::string& key : preset_keys()) {
    const Made m = make(key, 8);
    for (std::size_t k = 0; k < m.records.size(); ++k) {
      for (int l = 0; l < 4; ++l) {
        const Lead& lead = lead_of(m.records[k], l);
        EXPECT_EQ(lead.count, 230);
        for (const truth::Beat& b : m.truth[k].leads[static_cast<std::size_t>(l)]) {
          SCOPED_TRACE(testing::Message() << key << " record " << k << " lead " << l << " R " << b.r_time_s);
          ASSERT_GE(b.r_time_s, 0);
          ASSERT_LT(b.r_time_s, 1.84);
          const int i = index_of(b.r_time_s);
          if (i < 2 || i > 227) continue;  // no neighbour on one side
          bool found = false;
          for (int j = i - 1; j <= i + 1; ++j)
            found = found || (lead.samples[static_cast<std::size_t>(j)] >= lead.samples[static_cast<std::size_t>(j - 1)] &&
                              lead.samples[static_cast<std::size_t>(j)] >= lead.samples[static_cast<std::size_t>(j + 1)]);
          EXPECT_TRUE(found);
          // The sample, where it lies on the wave, within the smoothing of
          // the converter's low-pass and the record's 20 uV steps.
          const double fall = fall_from_peak(*find_preset(key), b.type == "V", l, i * seconds_per_sample - b.r_time_s);
          EXPECT_NEAR(mv(lead, i), *b.r_amplitude_mv - fall, 0.1 * std::fabs(*b.r_amplitude_mv) + 0.03);
        }
      }
    }
  }
}

TEST(Synth, MeanRrOfEveryPresetMatchesItsRateOverAMinute) {
  for (const std::string& key : preset_keys()) {
    SCOPED_TRACE(key);
    const Made m = make(key, 33);  // 60.7 s
    const auto b = beats_of(m, 0);
    ASSERT_GT(b.size(), 20u);
    // The first and last R lie on one clock, so the beats that fall across record edges are
    // counted without a gap.
    const double rr = (b.back().r_time_s - b.front().r_time_s) / static_cast<double>(b.size() - 1);
    const double want = 60 / find_preset(key)->rate_bpm;
    EXPECT_NEAR(rr, want, 0.02 * want);
    ASSERT_TRUE(m.rate);
    // The rate that the generator reports must agree with the preset as well, not only the one
    // measured from its truth.
    EXPECT_NEAR(*m.rate, find_preset(key)->rate_bpm, 0.02 * find_preset(key)->rate_bpm);
  }
}

TEST(Synth, QrsWidthsInTheTruthAreThePresets) {
  for (const std::string& key : preset_keys()) {
    SCOPED_TRACE(key);
    const Made m = make(key, 5);
    for (int l = 0; l < 4; ++l)
      for (const truth::Beat& b : beats_of(m, l)) {
        const double w = *b.qrs_end_s - *b.qrs_onset_s;
        EXPECT_LT(*b.qrs_onset_s, b.r_time_s);
        EXPECT_GT(*b.qrs_end_s, b.r_time_s);
        // Ventricular beats are wide in whatever preset they occur, and wide_qrs is wide in all
        // its beats. The rest must stay between 60 and 100 ms.
        if (b.type == "V" || key == "wide_qrs")
          EXPECT_GE(w, 0.12);
        else
          EXPECT_TRUE(w >= 0.06 && w <= 0.10) << w;
      }
  }
}

TEST(Synth, QrsOnsetAndEndBracketTheComplex) {
  // Lead II of sinus rhythm: the steepest slope inside the QRS is many
  // times any in the 40 ms before its onset or after its end.
  const Made m = make("normal", 5);
  for (std::size_t k = 0; k < m.records.size(); ++k)
    for (const truth::Beat& b : m.truth[k].leads[0]) {
      const int on = index_of(*b.qrs_onset_s), end = index_of(*b.qrs_end_s);
      // The slopes are read from sample on - 5 to end + 5, so a complex too near either edge of
      // the record is passed over.
      if (on < 6 || end > 223) continue;
      // The largest step between neighbouring samples, with to as the last sample read: from on -
      // 5 to on - 1 that is four steps, or 32 ms.
      auto steepest = [&](int from, int to) {
        double s = 0;
        for (int i = from; i < to; ++i) s = std::max(s, std::fabs(mv(m.records[k].l2, i + 1) - mv(m.records[k].l2, i)));
        return s;
      };
      SCOPED_TRACE(b.r_time_s);
      const double inside = steepest(on, end);
      EXPECT_GT(inside, 5 * steepest(on - 5, on - 1));
      EXPECT_GT(inside, 5 * steepest(end + 1, end + 5));
    }
}

TEST(Synth, PrematureBeatsComeEarlyAndAreFollowedByACompensatoryPause) {
  const Made m = make("pvc", 33);
  const auto b = beats_of(m, 0);
  int seen = 0;
  for (std::size_t k = 2; k + 1 < b.size(); ++k) {
    if (b[k].type != "V") continue;
    SCOPED_TRACE(b[k].r_time_s);
    ++seen;
    EXPECT_EQ(b[k - 1].type, "N");
    EXPECT_EQ(b[k + 1].type, "N");
    // The sinus interval: the last between two sinus beats, or where the
    // beats alternate (no two sinus beats in a row) the preset's rate, which
    // its 1/min sd holds within about 1.4%.
    double sinus = 60 / find_preset("pvc")->rate_bpm;
    for (std::size_t j = k - 1; j >= 1 && j + 4 > k; --j)
      if (b[j].type == "N" && b[j - 1].type == "N") {
        sinus = b[j].r_time_s - b[j - 1].r_time_s;
        break;
      }
    const double before = b[k].r_time_s - b[k - 1].r_time_s, after = b[k + 1].r_time_s - b[k].r_time_s;
    EXPECT_LT(before, 0.75 * sinus) << "early";
    EXPECT_GT(after, 1.25 * sinus) << "a pause after";
    // Compensatory: two sinus intervals from the R before to the R after,
    // within the rate's own variation (a pause that is not compensatory
    // falls short by 0.4 of one).
    EXPECT_NEAR(before + after, 2 * sinus, 0.1 * sinus) << "compensatory: two sinus intervals";
  }
  EXPECT_GE(seen, 30);
}

TEST(Synth, EveryRecordOfThePvcPresetHoldsOnePrematureBeatWithItsWholeComplex) {
  // Over several seeds (each starts the rhythm at another phase): in every
  // record and lead exactly one beat of type V, its QRS inside the record,
  // so that each record shown alone shows the condition.
  for (uint64_t seed : {1, 2, 7, 1000}) {
    const Made m = make("pvc", 12, seed);
    for (std::size_t k = 0; k < m.truth.size(); ++k)
      for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " record " << k << " lead " << l);
        int v = 0;
        for (const truth::Beat& b : m.truth[k].leads[static_cast<std::size_t>(l)]) {
          if (b.type != "V") continue;
          ++v;
          EXPECT_GE(*b.qrs_onset_s, 0);
          EXPECT_LT(*b.qrs_end_s, 1.84);
        }
        EXPECT_EQ(v, 1);
      }
  }
}

TEST(Synth, LeadsHaveTheirUsualPolarity) {
  const Made m = make("normal", 5);
  int beats = 0;
  for (std::size_t k = 0; k < m.records.size(); ++k)
    for (const truth::Beat& b : m.truth[k].leads[1]) {
      const int on = index_of(*b.qrs_onset_s), end = index_of(*b.qrs_end_s);
      // All samples from onset to end are read, so a complex cut by the record's edge is left out.
      if (on < 1 || end > 229) continue;
      ++beats;
      // V1: mostly negative (rS), against the PR level.
      const double base = mv(m.records[k].v1, on);
      // lo and hi start at 0, the base level, so a complex without a positive part has hi = 0 and
      // not a negative height.
      double area = 0, lo = 0, hi = 0;
      for (int i = on; i <= end; ++i) {
        const double v = mv(m.records[k].v1, i) - base;
        area += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      EXPECT_LT(area, 0);
      // The S must be more than twice as deep as the r is high: with an r of 0.3 mV, deeper than
      // 0.6 mV.
      EXPECT_GT(-lo, 2 * hi);
    }
  EXPECT_GE(beats, 8);
  // The tallest R: V4; V6 and II upright.
  const auto amp = [&](int l) {
    const auto b = beats_of(m, l);
    double s = 0;
    for (const auto& x : b) s += *x.r_amplitude_mv;
    return s / static_cast<double>(b.size());
  };
  EXPECT_GT(amp(2), amp(0));
  EXPECT_GT(amp(2), amp(3));
  EXPECT_GT(amp(0), 0.8);
  EXPECT_GT(amp(3), 0.8);
}

TEST(Synth, StElevationInV1AndV4Only) {
  // The normal preset is the control: measured in the same way, its ST level must stay near zero
  // in all four leads.
  for (const char* key : {"normal", "st_elevation"}) {
    const Made m = make(key, 5);
    const bool raised = std::string(key) == "st_elevation";
    for (int l = 0; l < 4; ++l) {
      double sum = 0;
      int n = 0;
      for (std::size_t k = 0; k < m.records.size(); ++k)
        for (const truth::Beat& b : m.truth[k].leads[static_cast<std::size_t>(l)]) {
          // ST level 60 ms after the J point, against the PR level.
          const int on = index_of(*b.qrs_onset_s), st = index_of(*b.qrs_end_s + 0.06);
          if (on < 1 || st > 229) continue;
          // Both levels come from the same beat, so a slow base line shifts them almost alike and
          // largely drops out of the difference.
          sum += mv(lead_of(m.records[k], l), st) - mv(lead_of(m.records[k], l), on - 1);
          ++n;
        }
      // The mean below divides by n, so too few usable beats end the test here.
      ASSERT_GT(n, 3);
      SCOPED_TRACE(testing::Message() << key << " lead " << l);
      if (raised && (l == 1 || l == 2))
        EXPECT_GT(sum / n, 0.15);
      else
        EXPECT_LT(std::fabs(sum / n), 0.08);
    }
  }
}

TEST(Synth, LowVoltageStaysLow) {
  const Made m = make("low_voltage", 5);
  for (int l = 0; l < 4; ++l) {
    double worst = 0;
    for (std::size_t k = 0; k < m.records.size(); ++k)
      for (const truth::Beat& b : m.truth[k].leads[static_cast<std::size_t>(l)]) {
        // A complex cut by the record's edge is measured on the part that lies inside.
        const int on = std::max(0, index_of(*b.qrs_onset_s)), end = std::min(229, index_of(*b.qrs_end_s));
        double lo = 1e9, hi = -1e9;
        for (int i = on; i <= end; ++i) {
          lo = std::min(lo, mv(lead_of(m.records[k], l), i));
          hi = std::max(hi, mv(lead_of(m.records[k], l), i));
        }
        // At the very edge no sample may be left, and lo and hi then still hold their starting
        // values, which must not be used.
        if (end > on) worst = std::max(worst, hi - lo);
      }
    // The limits are 0.5 mV in lead II and 1.0 mV in the chest leads, and apply to the largest
    // complex of each.
    EXPECT_LT(worst, l == 0 ? 0.5 : 1.0) << "lead " << l << ": QRS peak to peak, mV";
    // A flat line would also pass as low voltage, so some QRS must be there.
    EXPECT_GT(worst, 0.1);
  }
}

TEST(Synth, IrregularRhythmHasNoPWaves) {
  const Made m = make("afib", 33);
  const auto b = beats_of(m, 0);
  std::vector<double> rr;
  for (std::size_t k = 1; k < b.size(); ++k) rr.push_back(b[k].r_time_s - b[k - 1].r_time_s);
  const double mean = std::accumulate(rr.begin(), rr.end(), 0.0) / static_cast<double>(rr.size());
  double var = 0;
  for (double x : rr) var += (x - mean) * (x - mean);
  // The spread is taken relative to the mean: at a mean of 0.6 s the sd must be over 0.06 s.
  EXPECT_GT(std::sqrt(var / static_cast<double>(rr.size())) / mean, 0.1);
  EXPECT_GT(find_preset("afib")->fib_mv[1], 0) << "the fibrillatory wave is strongest in V1";
  // The missing P is checked in the shape that the preset builds for a QRS of 0.08 s, not in the
  // samples.
  for (const LeadShape& l : find_preset("afib")->normal(0.08).leads) EXPECT_EQ(l.p.mv, 0);
}

TEST(Synth, SameSeedSameBytes) {
  // a and b share seed 7 and must agree in every record, while c has seed 8.
  const Made a = make("pvc", 6, 7), b = make("pvc", 6, 7), c = make("pvc", 6, 8);
  bool differs = false;
  for (std::size_t k = 0; k < a.records.size(); ++k) {
    // The encoded bytes are compared, so the name, age and other stored fields count as well as
    // the samples.
    EXPECT_EQ(encode(a.records[k]), encode(b.records[k]));
    // One differing record is enough to show that the seed has an effect.
    differs = differs || encode(a.records[k]) != encode(c.records[k]);
  }
  EXPECT_TRUE(differs);
  EXPECT_EQ(a.records[0].name(), "Ventricular premature beats");
  EXPECT_EQ(a.records[0].age, 58);
  EXPECT_EQ(a.records[0].sex, 'M');
}

TEST(Truth, WrittenTruthReadsBack) {
  const Made m = make("pvc", 3);
  // The temporary file has no name to clean up: it is gone once it is closed.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  truth::Writer w(f);
  // The calls keep the order of the text: the header from begin(), one record() for each record,
  // and finish() with the mean rate.
  ASSERT_TRUE(w.begin("{\"preset\":\"pvc\"}"));
  for (const auto& t : m.truth) ASSERT_TRUE(w.record(t));
  ASSERT_TRUE(w.finish(m.rate));
  // A stream must be repositioned between writing and reading. This does so and goes back to the
  // start.
  std::rewind(f);
  std::string text;
  char buf[4096];
  // Reads in blocks until fread() returns 0, so a text longer than the buffer is taken whole.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  std::string why;
  auto back = truth::parse(text, why);
  ASSERT_TRUE(back) << why;
  ASSERT_EQ(back->records.size(), 3u);
  // The numbers have passed through decimal text, so they are compared with a small tolerance and
  // not bit for bit.
  ASSERT_NEAR(*back->mean_rate_bpm, *m.rate, 1e-3);
  for (std::size_t k = 0; k < 3; ++k)
    for (int l = 0; l < 4; ++l) {
      const auto& a = m.truth[k].leads[static_cast<std::size_t>(l)];
      const auto& b = back->records[k].leads[static_cast<std::size_t>(l)];
      // The sizes must match before the loop below indexes both lists with the same i.
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].r_time_s, b[i].r_time_s, 1e-4);
        EXPECT_NEAR(*a[i].r_amplitude_mv, *b[i].r_amplitude_mv, 1e-4);
        EXPECT_EQ(a[i].type, b[i].type);
      }
    }
  struct Bad {
    const char* text;
    const char* why;
  };
  // Each text breaks one rule, from broken JSON down to a time of the wrong type. parse() must
  // return nothing and name the cause in why.
  for (const Bad& bad : {Bad{"{", "not JSON"}, Bad{"[]", "no \"records\""},
                         Bad{"{\"records\":[{\"leads\":{\"V2\":[]}}]}", "no lead named V2"},
                         Bad{"{\"records\":[{\"leads\":{\"II\":[{\"type\":\"N\"}]}}]}", "has no r_time_s"},
                         Bad{"{\"records\":[{\"leads\":{\"II\":[{\"r_time_s\":\"x\"}]}}]}", "not a number"}}) {
    SCOPED_TRACE(bad.text);
    EXPECT_FALSE(truth::parse(bad.text, why));
    // Only a part of the message is looked for, so its other words may change. why is reused
    // between cases, so each looks for its own words.
    EXPECT_NE(why.find(bad.why), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace ecg::synth
