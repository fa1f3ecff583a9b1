// FIR designs of one's own: the program's three filters as special cases,
// bit for bit, on every sample record and lead through the program's own
// filtering step; the taps, windows and smoothing of the general design; and
// the text forms the options take.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/dft.h"
#include "dsp/filter.h"
#include "lab/design.h"
#include "platform/system.h"
#include "records/record.h"
#include "sim/filterpass.h"
#include "sim/sim.h"
#include "state/state.h"
#include "tests/sim/sim_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

using test::bits;

// Two levels up from the test data. The path must not end in a slash, since parent_path would then
// take off just the slash in its first step.
const fs::path samples_dir = fs::path(ECG_TEST_DATA).parent_path().parent_path() / "samples";

// Keeps copies, so that the same records can be run many times without reading the file again.
std::vector<ecg> records_of(const std::string& file) {
  std::vector<ecg> out;
  read_records(file, [&](const ecg& r, const RecordBytes&) { out.push_back(r); });
  return out;
}

// Every buffer after running `records` in turn as a run does, from a fresh
// state with these codes and plan.
std::vector<std::array<test::Bits, 8>> run(const std::vector<ecg>& records, int16_t lead, int16_t noise,
                                           int16_t filter, const RunPlan& plan) {
  // The reset comes before the codes are set, so that it cannot undo them. All of this is global
  // state, and a run left over from another test would otherwise reach into this one.
  reset_state();
  leadz = lead;
  ha = noise;
  p3 = filter;
  // A fixed seed makes draws from the platform's generator repeat, without which two runs with
  // noise could not be compared bit for bit.
  platform::srand(1000);
  // Done once and not for each record: what one record leaves in the buffers is there for the
  // next, as in a run of the program.
  clear_buffers();
  std::vector<std::array<test::Bits, 8>> out;
  for (const ecg& r : records) {
    run_record(r, plan);
    // Seeded again after each record, so that every record starts from the same point however many
    // numbers the one before it drew.
    platform::srand(1000);
    // Copies taken at once, as the next record works in the same buffers. The order matters to
    // callers that index the result: leads is entry 0.
    out.push_back({bits(leads), bits(xr), bits(h), bits(s1), bits(s2), bits(s3), bits(s4), bits(dc)});
  }
  return out;
}

// A text that does not parse is reported but does not stop the test; the plan then comes back
// without a design.
RunPlan design_plan(const char* text) {
  RunPlan plan;
  plan.filter.design = lab::parse_design(text);
  EXPECT_TRUE(plan.filter.design) << text;
  return plan;
}

TEST(Designs, TheProgramsFiltersAreSpecialCasesOnEverySampleRecordAndLead) {
  struct Case {
    int16_t filter;
    const char* design;
  };
  // Filter codes 2 and 4 are both matched by the same band-stop, so each is compared with it
  // separately.
  const std::array<Case, 4> cases{{{1, "lowpass:30"}, {2, "bandstop:23.5-26.5"}, {3, "highpass:0.75"},
                                   {4, "bandstop:23.5-26.5"}}};
  int files = 0;
  for (const auto& entry : fs::directory_iterator(samples_dir)) {
    if (entry.path().extension() != ".dat") continue;
    ++files;
    const std::vector<ecg> records = records_of(entry.path().string());
    // Without records the comparison below would have nothing to compare and would pass.
    ASSERT_FALSE(records.empty());
    for (int16_t lead = 1; lead <= 4; ++lead)
      for (const Case& c : cases)
        for (const int16_t noise : {int16_t(0), int16_t(1), int16_t(2), int16_t(3)}) {
          SCOPED_TRACE(entry.path().filename().string() + " lead " + std::to_string(lead) + " filter " +
                       std::to_string(c.filter) + " noise " + std::to_string(noise));
          // The program's own filter, chosen by its code with a default plan, against code 0 with
          // the design in the plan. Both runs start from the same state and seed, so a difference
          // in any bit comes from the way the filter was given.
          const auto want = run(records, lead, noise, c.filter, {});
          const auto got = run(records, lead, noise, 0, design_plan(c.design));
          ASSERT_EQ(got.size(), want.size());
          for (std::size_t r = 0; r < got.size(); ++r)
            for (std::size_t b = 0; b < 8; ++b) ASSERT_EQ(got[r][b], want[r][b]) << "record " << r << " buffer " << b;
        }
  }
  // Guards against a wrong or nearly empty directory, where the loop would pass without testing
  // anything.
  EXPECT_GE(files, 3);
}

TEST(Designs, TapsSitOnTheCentreWithTheirWindow) {
  struct Case {
    const char* design;
    const char* window;
    // The taps asked for and the points they are laid out in; more taps than points are cut down
    // to the points.
    int taps, n;
  };
  const std::array<Case, 7> cases{{
      {"lowpass:20", "rect", 51, 230},
      {"highpass:5", "hann", 50, 230},
      {"bandpass:5-15", "hamming", 101, 229},
      {"bandstop:48-52", "blackman", 1, 230},
      {"lowpass:40", "kaiser:8.6", 230, 230},
      {"lowpass:40", "kaiser:0", 31, 150},
      {"bandstop:10-20", "blackman", 300, 100},  // more taps than points: the points
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.design) + " " + c.window + " " + std::to_string(c.taps));
    FirDesign d = *lab::parse_design(c.design);
    ASSERT_TRUE(lab::parse_window(c.window, d));
    d.taps = c.taps;
    std::array<float, buffer_len> out;
    // A value that is neither a tap nor a zero, so that a point set to zero can be told from one
    // never written.
    out.fill(7.0f);
    design_fir(d, c.n, out.data());
    // Half the taps, rounded down, lie before the centre. For 51 taps in 230 points the centre is
    // 115 and the first tap is at 115 - 25 = 90, so the taps fill 90 to 140. For 300 taps in 100
    // points the count becomes 100 and the first is 0.
    const int taps = std::min(c.taps, c.n), first = c.n / 2 - taps / 2;
    EXPECT_EQ(taps_for(d, c.n), taps);
    for (int k = 0; k < c.n; ++k) {
      if (k < first || k >= first + taps) {
        ASSERT_EQ(out[std::size_t(k)], 0.0f) << k;
      }
    }
    // The design may write its n points and nothing after them, though the buffer is longer.
    for (int k = c.n; k < buffer_len; ++k) ASSERT_EQ(out[std::size_t(k)], 7.0f) << "past the points " << k;
    // Even taps: symmetric about the centre n / 2 (the periodic windows
    // are symmetric about tap T / 2), as a linear-phase design.
    if (taps % 2 == 0) {
      // Tap 0 has no partner and is left out: with 50 taps they fill 90 to 139 about the centre
      // 115, and the mirror of 90 would be 140, outside the design.
      for (int m = 1; m < taps / 2; ++m)
        ASSERT_FLOAT_EQ(out[std::size_t(c.n / 2 + m)], out[std::size_t(c.n / 2 - m)]) << m;
    }
    // Gain at 0 Hz: 1 where the design passes it, 0 where it stops it.
    double sum = 0;
    // The sum of the taps is the filter's gain at 0 Hz.
    for (int k = 0; k < c.n; ++k) sum += out[std::size_t(k)];
    const bool passes_dc = d.band == FirBand::lowpass || d.band == FirBand::bandstop;
    // Leaves out the single-tap case, which is far too short to form the band it asks for.
    if (taps > 30) {
      EXPECT_NEAR(sum, passes_dc ? 1.0 : 0.0, d.window == FirWindow::rect || d.kaiser_beta == 0 ? 0.05 : 0.01);
    }
  }

  // A Kaiser window of beta 0 is the rectangle; every window is 1 at the
  // centre of an even length, and Hann and Blackman are 0 at tap 0.
  FirDesign rect = *lab::parse_design("lowpass:25"), kaiser0 = rect;
  rect.window = FirWindow::rect;
  ASSERT_TRUE(lab::parse_window("kaiser:0", kaiser0));
  // Both start as zeros, so the points past 230, which the design does not write, are equal when
  // the whole arrays are compared.
  std::array<float, buffer_len> a{}, b{};
  design_fir(rect, 230, a.data());
  design_fir(kaiser0, 230, b.data());
  EXPECT_EQ(a, b);
  EXPECT_FLOAT_EQ(a[115], 0.4f);  // the centre is the ideal response alone: 2 x 25 / 125
  for (const char* w : {"hann", "blackman"}) {
    FirDesign d = rect;
    ASSERT_TRUE(lab::parse_window(w, d));
    d.taps = 100;
    design_fir(d, 230, b.data());
    // With 100 taps the first is at 115 - 50 = 65. The window there is zero only up to rounding
    // (0.42 - 0.5 + 0.08 for Blackman), hence a tolerance and not an exact zero.
    EXPECT_NEAR(b[115 - 50], 0.0f, 1e-12) << w;
    EXPECT_FLOAT_EQ(b[115], 0.4f) << w;
  }
}

TEST(Designs, SmoothingLeftOutIsTheStepBeforeItsSmoothing) {
  // The test uses the second record of this file, so the file must hold at least two.
  const std::vector<ecg> records = records_of((samples_dir / "ptb_mi.dat").string());
  for (const char* text : {"", "bandpass:1-40"}) {
    SCOPED_TRACE(text);
    // An empty text stands for the default plan, where the filter code 2 set below decides; the
    // other text brings a design. The two plans differ in the smoothing flag alone.
    RunPlan plain = *text ? design_plan(text) : RunPlan{}, rough = plain;
    rough.filter.smoothing = false;
    // The same set-up as in run(), written out because smooth() has to be called on the global
    // buffers while they still hold this result.
    reset_state();
    leadz = 3, ha = 1, p3 = 2;
    platform::srand(1000);
    clear_buffers();
    run_record(records[1], rough);
    // Shows that the flag had an effect: with smoothing left out, some values must not be whole
    // numbers. Otherwise the comparison below could pass on a run that was smoothed anyway.
    bool fractional = false;
    for (int k = 1; k < tolead; ++k) fractional |= leads[std::size_t(k)] != std::trunc(leads[std::size_t(k)]);
    EXPECT_TRUE(fractional);
    smooth();
    // Copied before run() below, which resets the state and clears the buffers.
    const Buffer smoothed = leads;
    const auto want = run({records[1]}, 3, 1, 2, plain);
    // First record, first buffer, which is leads.
    EXPECT_EQ(bits(smoothed), want[0][0]);
  }
}

TEST(Designs, TextFormsReadBackAndRefuseTheRest) {
  struct Good {
    const char* text;
    FirBand band;
    // A low-pass or high-pass has one edge, and its second frequency reads as 0.
    double f1, f2;
  };
  const std::array<Good, 5> good{{{"lowpass:30", FirBand::lowpass, 30, 0},
                                  {"highpass:0.75", FirBand::highpass, 0.75, 0},
                                  {"bandpass:5-15", FirBand::bandpass, 5, 15},
                                  {"bandstop:23.5-26.5", FirBand::bandstop, 23.5, 26.5},
                                  {"bandstop:1e1-2e1", FirBand::bandstop, 10, 20}}};
  for (const Good& g : good) {
    SCOPED_TRACE(g.text);
    auto d = lab::parse_design(g.text);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->band, g.band);
    EXPECT_EQ(d->f1_hz, g.f1);
    EXPECT_EQ(d->f2_hz, g.f2);
    // The text made from a design must parse to an equal design, so a change to one form needs the
    // same change in the other.
    EXPECT_EQ(lab::parse_design(lab::design_text(*d)), d);
  }
  // Edges must lie strictly between 0 and 62.5 Hz, half the 125 Hz sample rate, and a band's
  // second edge must be above its first. Names are case-sensitive, nothing may follow the number,
  // and "nan" and "inf" are refused although common number parsers accept them.
  for (const char* bad : {"", "lowpass", "lowpass:", "lowpass:0", "lowpass:62.5", "lowpass:-3", "lowpass:30-40",
                          "bandstop:30", "bandstop:40-30", "bandstop:20-20", "bandpass:10-70", "notch:50",
                          "Lowpass:30", "lowpass:30Hz", "lowpass:nan", "lowpass:inf"})
    EXPECT_FALSE(lab::parse_design(bad)) << bad;
  FirDesign d;
  // Beta may be 0 to 50, both ends included: 50 is taken here and 51 refused below.
  for (const char* w : {"rect", "hann", "hamming", "blackman", "kaiser:0", "kaiser:8.6", "kaiser:50"})
    EXPECT_TRUE(lab::parse_window(w, d)) << w;
  for (const char* w : {"", "kaiser", "kaiser:", "kaiser:-1", "kaiser:51", "hanning", "Blackman"})
    EXPECT_FALSE(lab::parse_window(w, d)) << w;
  d = *lab::parse_design("bandstop:49-51");
  ASSERT_TRUE(lab::parse_window("hamming", d));
  d.taps = 51;
  EXPECT_EQ(lab::design_text(d, 230), "bandstop 49-51 Hz, 51 taps, Hamming window");
  // Given the number of points, the text tells the taps really used: 51 were asked for, but 40
  // points hold only 40.
  EXPECT_EQ(lab::design_text(d, 40), "bandstop 49-51 Hz, 40 taps, Hamming window");
}

TEST(DesignReport, EdgesSitOnTheCutOffsAndAttenuationFollowsTheWindow) {
  struct Case {
    const char* design;
    int taps, points;
  };
  const std::array<Case, 7> cases{{{"lowpass:20", 101, 230},
                                   {"highpass:10", 121, 230},
                                   {"bandpass:5-15", 150, 230},
                                   {"bandstop:48-52", 0, 230},
                                   {"lowpass:30", 0, 229},
                                   {"bandstop:20-30", 0, 230},
                                   {"bandpass:20-40", 0, 150}}};
  // Rectangular, Hann, Hamming and Blackman: about 21, 44, 53 and 74 dB
  // (Oppenheim & Schafer, Table 7.2).
  const std::array<const char*, 4> windows{"rect", "hann", "hamming", "blackman"};
  // In the order of windows, and rising; the check against last_db below relies on that order.
  const std::array<double, 4> textbook_db{21, 44, 53, 74};
  for (const Case& c : cases) {
    // Starts again for each design, as the attenuations are compared between windows of one design
    // only.
    double last_db = 0;
    for (std::size_t w = 0; w < windows.size(); ++w) {
      SCOPED_TRACE(std::string(c.design) + " " + windows[w] + " taps " + std::to_string(c.taps));
      FirDesign d = *lab::parse_design(c.design);
      ASSERT_TRUE(lab::parse_window(windows[w], d));
      d.taps = c.taps;
      const lab::DesignReport r = lab::design_report(d, c.points);
      const bool two = d.band == FirBand::bandpass || d.band == FirBand::bandstop;
      // Stops on a wrong count, because the edges are indexed below.
      ASSERT_EQ(r.edges_hz.size(), two ? 2u : 1u);
      // The spacing of the transform's bins, about 0.54 Hz for 230 points and 0.83 Hz for 150, is
      // the precision asked of an edge.
      const double bin = 125.0 / c.points;
      EXPECT_NEAR(r.edges_hz[0], d.f1_hz, bin);
      if (two) {
        EXPECT_NEAR(r.edges_hz[1], d.f2_hz, bin);
      }
      ASSERT_TRUE(r.attenuation_db);
      ASSERT_TRUE(r.ripple_db);
      EXPECT_GT(*r.attenuation_db, last_db);
      EXPECT_NEAR(*r.attenuation_db, textbook_db[w], 4.0);
      last_db = *r.attenuation_db;
    }
  }
  // The program's high-pass has no stop band beyond its transition: its
  // gain at 0 Hz is 0.13.
  const lab::DesignReport hp = lab::design_report(specified_design(high_pass), 230);
  // An empty value, not a small number, says that there is no stop band to measure.
  EXPECT_FALSE(hp.attenuation_db);
  // Turns decibels back into a gain: 0.13 is about -17.7 dB.
  EXPECT_NEAR(std::pow(10, hp.fine_db[0] / 20), 0.13, 0.01);
  ASSERT_EQ(hp.edges_hz.size(), 1u);
  EXPECT_NEAR(hp.edges_hz[0], 0.75, 0.02);
}

TEST(DesignReport, CoefficientsAndBinsAreTheProgramsOwn) {
  FirDesign d = *lab::parse_design("bandstop:23.5-26.5");
  const lab::DesignReport r = lab::design_report(d, 230);
  reset_state();
  // Set after the reset, so that filt works on the same 230 points as the report.
  tolead = 230;
  filt(band_reject);
  ASSERT_EQ(r.h.size(), 230u);
  for (int n = 0; n < 230; ++n) ASSERT_EQ(r.h[std::size_t(n)], h[std::size_t(n)]) << n;
  // The transform reads xr and leaves its two parts in s1 and s2, so the coefficients are put
  // where a signal would be.
  for (int n = 0; n < 230; ++n) xr[std::size_t(n)] = h[std::size_t(n)];
  dft();
  // Bins 0 to 115, that is 230 / 2 + 1; the last is at 62.5 Hz.
  ASSERT_EQ(r.bin_db.size(), 116u);
  // The bins are the pass's gain as it applies it: bin 0 passed through.
  EXPECT_EQ(r.bin_db[0], 0.0);
  for (int k = 1; k <= 115; ++k) {
    EXPECT_EQ(r.bin_hz[std::size_t(k)], k * 125.0 / 230);
    // Exact equality holds only while the report widens to double and takes the logarithm in the
    // same way as here.
    EXPECT_EQ(r.bin_db[std::size_t(k)], 20 * std::log10(std::hypot(double(s1[std::size_t(k)]), double(s2[std::size_t(k)]))));
  }
  ASSERT_EQ(r.fine_hz.size(), std::size_t(lab::fine_points));
  EXPECT_EQ(r.fine_hz.front(), 0.0);
  EXPECT_EQ(r.fine_hz.back(), 62.5);
  // The fine grid (the design's own |H|) meets the dft of h where they
  // coincide: 0 Hz and 62.5 Hz.
  EXPECT_NEAR(r.fine_db.front(), 20 * std::log10(std::hypot(double(s1[0]), double(s2[0]))), 1e-4);
  // The last bin can be compared directly. At 0 Hz the line above goes back to s1 and s2, since
  // bin 0 of the report is fixed at 0 dB whatever the taps add up to.
  EXPECT_NEAR(r.fine_db.back(), r.bin_db.back(), 1e-4);
}

// Unit gain in either form: the taps' gain at the frequency each band scales
// at (0 Hz, 62.5 Hz, the pass band's centre) is 1 to single precision, and
// the delay each form keeps after the pass.
TEST(DesignForms, UnitGainWhereEachBandScalesAndTheDelayKept) {
  struct Case {
    const char* design;
    int taps;
    // Where the gain is measured: for a band-pass the middle of its edges, so 10 Hz for 5-15 and
    // 30 Hz for 20-40.
    double scale_hz;
  };
  const std::array<Case, 5> cases{{{"lowpass:20", 101, 0.0},
                                   {"bandstop:48-52", 120, 0.0},
                                   {"highpass:10", 61, 62.5},
                                   {"bandpass:5-15", 80, 10.0},
                                   {"bandpass:20-40", 0, 30.0}}};
  for (const Case& c : cases)
    for (const FirForm form : {FirForm::periodic, FirForm::symmetric}) {
      SCOPED_TRACE(std::string(c.design) + (form == FirForm::symmetric ? " symmetric" : " periodic"));
      FirDesign d = *lab::parse_design(c.design);
      d.taps = c.taps;
      d.form = form;
      d.scale = FirScale::unit_gain;
      std::array<float, 230> out{};
      design_fir(d, 230, out.data());
      // Radians per sample at 125 samples a second. At 62.5 Hz this is pi, so the sum below adds
      // the taps with alternating signs.
      const double w = 2 * std::numbers::pi * c.scale_hz / 125.0;
      double re = 0, im = 0;
      for (int n = 0; n < 230; ++n) {
        re += out[std::size_t(n)] * std::cos(w * n);
        im -= out[std::size_t(n)] * std::sin(w * n);
      }
      // The magnitude does not depend on where the taps sit, as a delay turns only the phase; one
      // check therefore serves both forms.
      EXPECT_NEAR(std::hypot(re, im), 1.0, 1e-5);
      const int taps = taps_for(d, 230);
      // An even number of symmetric taps has its centre between two samples, which leaves half a
      // sample. With odd taps, or in the periodic form, the centre is a sample and nothing is
      // left.
      EXPECT_EQ(kept_delay(d, 230), form == FirForm::symmetric && taps % 2 == 0 ? -0.5 : 0.0);
      // Unscaled, the same design differs: the scaling did something.
      d.scale = FirScale::none;
      std::array<float, 230> plain{};
      design_fir(d, 230, plain.data());
      EXPECT_NE(plain, out);
    }
}

}  // namespace
}  // namespace ecg
