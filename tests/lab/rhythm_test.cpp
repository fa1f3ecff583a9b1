// Rhythm figures: records end to end on one time axis, joins and gaps, the
// RR figures from a truth file's beats, and the page's paper.
#include "lab/rhythm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "records/record.h"
#include "tools/truth/truth.h"

namespace ecg::lab {
namespace {

// The path climbs two directories from the test data to the samples folder. The trailing slash
// matters, because file names are appended to it as they are.
const std::string samples = std::string(ECG_TEST_DATA) + "/../../samples/";

// Copies each record out of the callback in the order read_records hands them over and ignores the
// raw bytes. The result is empty if the callback never runs, so a test that loops over records
// should first assert how many it got.
std::vector<ecg> read_all(const std::string& path) {
  std::vector<ecg> out;
  read_records(path, [&](const ecg& r, const RecordBytes&) { out.push_back(r); });
  return out;
}

// A record whose lead II is `f(j)` units at sample j.
template <class F>
ecg record_of(const std::string& name, F f) {
  ecg r;
  r.set_name(name);
  // Every lead gets the full count, but only lead II gets samples, so tests built on these records
  // must ask for lead 1.
  for (Lead* l : {&r.l2, &r.v1, &r.v4, &r.v6}) l->count = samples_per_lead;
  // The cast drops the fraction towards zero, so 33.66 is stored as 33. f must stay within the
  // range of int16_t.
  for (int j = 0; j < samples_per_lead; ++j) r.l2.samples[static_cast<std::size_t>(j)] = static_cast<int16_t>(f(j));
  return r;
}

TEST(RhythmStrip, HoldsTheRecordsInOrderOnOneAxis) {
  const std::vector<ecg> records = read_all(samples + "syn_afib.dat");
  ASSERT_GE(records.size(), 2u);
  for (const int16_t leadz : {1, 2, 3, 4}) {
    SCOPED_TRACE(leadz);
    const RhythmStrip s = join_records(records, leadz);
    ASSERT_EQ(s.mv.size(), records.size() * samples_per_lead);
    // The first record's sample 0 is never loaded: not a 0 mV step.
    EXPECT_TRUE(std::isnan(s.mv[0]));
    // Only sample 0 of the first record is skipped: it is NaN, which equals nothing, itself
    // included. Sample 0 of record 1 is checked as usual, at index 230 of the strip.
    for (std::size_t k = 0; k < records.size(); ++k)
      for (int j = k == 0 ? 1 : 0; j < samples_per_lead; ++j)
        ASSERT_EQ(s.mv[k * samples_per_lead + static_cast<std::size_t>(j)],
                  lead(records[k], leadz).samples[static_cast<std::size_t>(j)] * mv_per_unit)
            << "record " << k << " sample " << j;
    ASSERT_EQ(s.joins.size(), records.size() - 1);
    // A join is the strip index at which the next record starts, so three records have joins at
    // 230 and 460.
    for (std::size_t k = 0; k < s.joins.size(); ++k) EXPECT_EQ(s.joins[k], static_cast<int64_t>((k + 1) * 230));
    EXPECT_EQ(s.gaps(), 0) << "synth cuts one recording into consecutive windows";
  }
}

TEST(RhythmStrip, RrFiguresAreThoseOfTheTruthBeats) {
  std::string why;
  const auto truth = truth::read(samples + "syn_afib.json", why);
  ASSERT_TRUE(truth) << why;
  const std::vector<ecg> records = read_all(samples + "syn_afib.dat");
  std::vector<RecordBeats> beats;
  std::vector<double> starts, want_times;
  for (const truth::RecordTruth& r : truth->records) {
    RecordBeats rb{r.index, {}};
    for (const truth::Beat& b : r.leads[0]) {
      rb.beats.push_back({b.r_time_s, b.type});
      // On the recording's own clock, each beat once.
      const double t = r.start_s + b.r_time_s;
      // Neighbouring records may both list a beat near their common border. Times no more than 50
      // ms after the last one kept are taken as that same beat; without this, a false RR interval
      // of nearly 0 ms would enter the expected figures.
      if (want_times.empty() || t - want_times.back() > 0.05) want_times.push_back(t);
    }
    beats.push_back(rb);
    starts.push_back(r.start_s);
  }
  // The stretch from 0 to 1e9 s is far longer than the records, so no beat is cut off at its end.
  // The starts put the beats on the recording's clock, as want_times has them.
  const Rhythm r = rhythm(records, 1, 0, 1e9, beats, starts);
  EXPECT_EQ(r.source, BeatSource::truth);
  ASSERT_EQ(r.beats.size(), want_times.size());
  std::vector<double> rr;
  for (std::size_t k = 1; k < want_times.size(); ++k) rr.push_back((want_times[k] - want_times[k - 1]) * 1000);
  ASSERT_EQ(r.rr.rr_ms.size(), rr.size());
  double sum = 0, ss = 0, sq = 0;
  for (std::size_t k = 0; k < rr.size(); ++k) {
    EXPECT_NEAR(r.rr.rr_ms[k], rr[k], 1e-6);
    EXPECT_NEAR(r.rr.rate_bpm[k], 60000 / rr[k], 1e-6);
    sum += rr[k];
    // The first interval has no predecessor, so n intervals give n - 1 successive differences.
    if (k) sq += (rr[k] - rr[k - 1]) * (rr[k] - rr[k - 1]);
  }
  const double mean = sum / static_cast<double>(rr.size());
  for (double v : rr) ss += (v - mean) * (v - mean);
  EXPECT_NEAR(*r.rr.mean_ms, mean, 1e-6);
  // Both divisors are n - 1, for different reasons: here it is the sample standard deviation,
  // while for rmssd it is the number of differences. Intervals of 700, 800 and 750 ms have mean
  // 750, sd sqrt(5000 / 2) = 50 and rmssd sqrt(12500 / 2), about 79.1.
  EXPECT_NEAR(*r.rr.sd_ms, std::sqrt(ss / static_cast<double>(rr.size() - 1)), 1e-6);
  EXPECT_NEAR(*r.rr.rmssd_ms, std::sqrt(sq / static_cast<double>(rr.size() - 1)), 1e-6);
  // Atrial fibrillation: irregular, the coefficient of variation well above
  // a sinus rhythm's.
  EXPECT_GT(*r.rr.sd_ms / *r.rr.mean_ms, 0.08);
}

TEST(RhythmStrip, JoinsThatDoNotFollowAreGaps) {
  // A slow sine runs on across consecutive windows; a window of another
  // recording, or the same window again, does not continue it.
  const auto sine = [](int from) { return [from](int j) { return 40 * std::sin((from + j) * 0.02); }; };
  // Each record takes up the sine where the one before stops: a ends at -39 and b begins at -39.
  // After a, c would begin at 8 and a second a at 0, and those jumps are what the gap cases rely
  // on.
  const ecg a = record_of("Normal", sine(0)), b = record_of("Normal", sine(230)), c = record_of("Normal", sine(460));
  // The samples are those of b, so only the name can make the join after a a gap.
  const ecg other = record_of("Atrial fibrillation", sine(230));
  struct Case {
    const char* what;
    std::vector<ecg> records;
    std::vector<double> starts_s;
    std::vector<bool> gaps;
  };
  // One window lasts 1.84 s, or 230 samples. In the case with starts, 1.84 - 0 is one window but
  // 7.36 - 1.84 = 5.52 is not, so the second join is a gap even though the samples of b and c run
  // on smoothly.
  const std::array<Case, 5> cases{{
      {"consecutive", {a, b, c}, {}, {false, false}},
      {"a window left out", {a, c}, {}, {true}},
      {"another recording's name", {a, other}, {}, {true}},
      {"the truth's start_s decides", {a, b, c}, {0, 1.84, 7.36}, {false, true}},
      {"the same window twice", {a, a}, {}, {true}},
  }};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    const RhythmStrip s = join_records(t.records, 1, t.starts_s);
    EXPECT_EQ(s.gap, t.gaps);
  }
  // No RR interval spans a gap.
  const RhythmStrip s = join_records({a, c}, 1);
  // The join lies at 1.84 s, between the beats at 1.7 and 2.5. That interval of 800 ms is dropped,
  // which leaves 1.0 to 1.7 and 2.5 to 3.2.
  const RrFigures f = rr_figures({{1.0, "N"}, {1.7, "N"}, {2.5, "N"}, {3.2, "N"}}, s, 0, 10);
  EXPECT_EQ(f.rr_ms.size(), 2u);
  EXPECT_NEAR(f.rr_ms[0], 700, 1e-9);
  EXPECT_NEAR(f.rr_ms[1], 700, 1e-9);
  EXPECT_FALSE(f.rmssd_ms) << "the two intervals share no beat";
}

// The detector finds every beat of each synthetic preset's truth, and
// nothing else, within 150 ms, on every lead.
TEST(RhythmDetector, FindsEachPresetsBeats) {
  for (const char* name : {"syn_normal", "syn_brady", "syn_tachy", "syn_afib", "syn_pvc", "syn_wide_qrs",
                           "syn_low_voltage", "syn_st_elevation"}) {
    std::string why;
    const auto truth = truth::read(samples + name + ".json", why);
    ASSERT_TRUE(truth) << name << ": " << why;
    const std::vector<ecg> records = read_all(samples + name + ".dat");
    for (int16_t leadz = 1; leadz <= 4; ++leadz) {
      SCOPED_TRACE(std::string(name) + " lead " + std::to_string(leadz));
      std::vector<RecordBeats> beats;
      for (const truth::RecordTruth& r : truth->records) {
        RecordBeats rb{r.index, {}};
        // The beats must come from the same lead the detector is given; lead_order turns the lead
        // number into its place in the truth's list.
        for (const truth::Beat& b : r.leads[static_cast<std::size_t>(lead_order(leadz))])
          rb.beats.push_back({b.r_time_s, b.type});
        beats.push_back(rb);
      }
      // Passing the truth through rhythm() turns times within a record into times on the strip,
      // the axis on which the detector reports.
      const Rhythm want = rhythm(records, leadz, 0, 1e9, beats);
      const std::vector<double> found = pan_tompkins(join_records(records, leadz).mv);
      // Equal counts come first because the loop pairs beats by index. One missed beat and one
      // invented beat would leave the count equal, but the 150 ms check would then catch the
      // shifted pairs.
      ASSERT_EQ(found.size(), want.beats.size());
      for (std::size_t k = 0; k < found.size(); ++k) EXPECT_NEAR(found[k], want.beats[k].time_s, 0.150) << "beat " << k;
    }
  }
}

// Beat by beat within 150 ms, each truth beat taking the nearest detector
// beat not yet taken; a truth's rhythm says where the detector differs.
TEST(RhythmDetector, DisagreementsWithATruthBeatByBeat) {
  const auto beats = [](std::vector<double> t) {
    std::vector<RhythmBeat> out;
    for (double v : t) out.push_back({v, "N"});
    return out;
  };
  struct Case {
    const char* what;
    std::vector<double> truth, detected, missed, extra;
  };
  // In the second case 1.0 takes 1.05 and 3.0 takes 3.0, which leaves 3.1 over. The beats at 2.0
  // and 4.0 are missed, as their nearest candidates are 500 and 200 ms away.
  const std::array<Case, 4> cases{{
      {"the same beats", {1.0, 2.0}, {1.04, 1.9}, {}, {}},
      {"too far, and two near one", {1.0, 2.0, 3.0, 4.0}, {1.05, 2.5, 3.0, 3.1, 4.2}, {2.0, 4.0}, {2.5, 3.1, 4.2}},
      {"the nearest is taken", {1.0, 1.2}, {1.1, 1.21}, {}, {}},
      {"none found", {1.0}, {}, {1.0}, {}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BeatDisagreement d = disagreement(beats(c.truth), c.detected);
    EXPECT_EQ(d.missed_s, c.missed);
    EXPECT_EQ(d.extra_s, c.extra);
  }
  // A truth of syn_normal with a beat left out and one made up.
  std::string why;
  const auto truth = truth::read(samples + "syn_normal.json", why);
  ASSERT_TRUE(truth) << why;
  const std::vector<ecg> records = read_all(samples + "syn_normal.dat");
  std::vector<RecordBeats> rb;
  for (const truth::RecordTruth& r : truth->records) {
    RecordBeats b{r.index, {}};
    for (const truth::Beat& beat : r.leads[0]) b.beats.push_back({beat.r_time_s, beat.type});
    rb.push_back(b);
  }
  ASSERT_GE(rb[1].beats.size(), 2u);
  // Worked out before the erase, while index 1 still names the beat. Record 1 starts one window
  // into the strip, hence the added window_s.
  const double left_out = 1 * window_s + rb[1].beats[1].time_s;
  rb[1].beats.erase(rb[1].beats.begin() + 1);
  rb[3].beats.push_back({1.0, "N"});
  // The made-up beat was appended at the end, so the list is put back in time order.
  std::sort(rb[3].beats.begin(), rb[3].beats.end(), [](auto& a, auto& b) { return a.time_s < b.time_s; });
  const Rhythm r = rhythm(records, 1, 0, 1e9, rb);
  ASSERT_TRUE(r.against_detector);
  ASSERT_EQ(r.against_detector->extra_s.size(), 1u);
  // The extra beat carries the detector's own time, which only has to lie near the truth's. The
  // missed beat below carries the truth's time and is compared exactly.
  EXPECT_NEAR(r.against_detector->extra_s[0], left_out, rhythm_match_s);
  EXPECT_EQ(r.against_detector->missed_s, (std::vector<double>{3 * window_s + 1.0}));
  EXPECT_FALSE(rhythm(records, 1, 0, 1e9).against_detector) << "the detector's own beats";
}

TEST(RhythmPage, LeadsShareTheStretchAndThePaper) {
  const std::vector<ecg> records = read_all(samples + "syn_afib.dat");
  // The two numbers are a start and a length, not a start and an end: 1.0 and 5.0 give a stretch
  // that ends at 6.0 s.
  const RhythmPage p = rhythm_page(records, {1, 2, 3, 4}, 1.0, 5.0, {});
  ASSERT_EQ(p.strips.size(), 4u);
  for (const RhythmStrip& s : p.strips) EXPECT_EQ(s.mv.size(), p.rhythm.strip.mv.size());
  EXPECT_DOUBLE_EQ(p.rhythm.from_s, 1.0);
  EXPECT_DOUBLE_EQ(p.rhythm.to_s, 6.0);
  EXPECT_EQ(p.rows_per_lead(), 1);
  EXPECT_EQ(p.rhythm.source, BeatSource::detector);
  EXPECT_FALSE(p.paper.clipped);
  // A gain too large for four rows clips, and says where.
  const RhythmPage tall = rhythm_page(records, {1, 2, 3, 4}, 0, 9.0, {25.0, 20.0});
  EXPECT_TRUE(tall.paper.clipped);
  bool any = false;
  // The clipped flag belongs to the paper shared by all four leads, so it is enough that one strip
  // reports a clipped stretch.
  for (const RhythmStrip& s : tall.strips) any = any || !clipped_stretches(s, tall.paper, 0, 9.0).empty();
  EXPECT_TRUE(any);
}

}  // namespace
}  // namespace ecg::lab
