// The lesson sheet: its figures checked against the tool's other commands
// and the program's own transform (the data, not the pixels), --record on
// simulate and render, each output format opened by a real reader, and bad
// input refused with nothing written.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "state/state.h"
#include "dsp/dft.h"
#include "tests/support/support.h"
#include "tests/tools/tool_support.h"
#include "tools/ecg-tool/sheet.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

// The sample path is built from the test data directory given at compile time, while the lesson
// files are named relative to the folder the test runs in.
const std::string ptb = std::string(ECG_TEST_DATA) + "/../../samples/ptb_mi.dat";

// Rows of `ecg-tool simulate` text output: tolead, then leads[0..229].
std::vector<std::vector<float>> simulate_rows(const std::vector<std::string>& args) {
  // lesson.dat's last record has counts outside 0..230 on purpose.
  std::vector<std::string> all{"simulate", "--force"};
  // The caller's words follow the subcommand and --force, so a call supplies the file name first
  // and then its options.
  all.insert(all.end(), args.begin(), args.end());
  const test::ToolRun run = test::run_tool(all);
  // A function that returns a value cannot use the ASSERT macros, so a failed run is recorded here
  // and the parsing still goes on. Callers assert the number of rows and their length before
  // indexing.
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::vector<float>> rows;
  std::istringstream in(run.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<float> row;
    float v = 0;
    while (words >> v) row.push_back(v);
    // Reading stops at the first word that is not a number, so a malformed line gives a short row,
    // which the callers' check for 231 values catches.
    rows.push_back(row);
  }
  return rows;
}

// Builds the sheet's figures in process, with no file drawn, so the tests can compare numbers
// directly. A nonzero result is reported with the tool's own error text, and the data is returned
// as far as it was filled.
tool::SheetData sheet_data(const tool::SheetOptions& o) {
  tool::SheetData d;
  std::ostringstream err;
  EXPECT_EQ(tool::make_sheet_data(o, d, err), 0) << err.str();
  return d;
}

// The codes go in as lead, noise, filter. The seed matches the --seed 1000 given to the simulate
// runs, so that both sides draw the same noise; change one and the sample comparison fails.
tool::SheetOptions options(const std::string& file, long long record, int16_t lead, int16_t noise, int16_t filter) {
  tool::SheetOptions o;
  o.file = file;
  o.record = record;
  o.codes = {lead, noise, filter};
  o.seed = 1000;
  o.force = true;  // lesson.dat's last record has counts outside 0..230
  return o;
}

// A value of a key in one line of `qrs --format json`.
std::string json_value(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return "";
  // Skips the key, its two quotes and the colon: for "end" that is 3 + 3 = 6 characters. The value
  // runs to the next comma or brace, so a string value keeps its quotes and must not contain a
  // comma.
  const std::size_t from = at + key.size() + 3;
  return line.substr(from, line.find_first_of(",}", from) - from);
}

// |H| between bins, linearly, at `hz`.
double gain_at_hz(const std::vector<double>& m, int n, double hz) {
  // With 230 samples of 0.008 s, 23.5 Hz gives 23.5 * 230 * 0.008 = 43.24, so the result is 0.76
  // of bin 43 plus 0.24 of bin 44. Bin k + 1 is read as well, so hz must lie below the last bin's
  // frequency.
  const double bin = hz * n * seconds_per_sample;
  const auto k = static_cast<std::size_t>(bin);
  const double f = bin - static_cast<double>(k);
  return m[k] * (1 - f) + m[k + 1] * f;
}

// One choice of record and codes. The record counts from 1, as --record does, and what is the
// label printed when a check fails.
struct Settings {
  const char* what;
  bool real;  // the PTB sample, else lesson.dat
  long long record;
  int16_t lead, noise, filter;
};
// Besides the ordinary pairs of noise and filter, the table holds codes with no meaning of their
// own (lead 7, noise 9, filter 7) and a lead shorter than 230 samples, so that fallbacks and odd
// lengths are compared with the command too.
const std::array<Settings, 8> settings{{
    {"power line, band-reject", true, 1, 1, 1, 2},
    {"composite, band-reject + high-pass, V4", true, 3, 3, 3, 4},
    {"muscle, low-pass, V1", true, 5, 2, 0, 1},
    {"drift, high-pass", true, 2, 4, 2, 3},
    {"composite, low-pass: a second high-pass pass", false, 1, 1, 3, 1},
    {"filter 7: no design", false, 2, 1, 1, 7},
    {"lead 7 reads V6, unknown noise", false, 2, 7, 9, 0},
    {"a short lead (V1, count 150)", false, 2, 2, 2, 2},
}};

// Each strip is checked twice: its samples against the text printed by simulate for the same codes
// and seed, then its spectrum against the program's dft run on those printed samples.
TEST(SheetData, StripsAreTheSimulateSeriesAndSpectraTheirDft) {
  test::TempDir dir;
  test::write_lesson_file();
  for (const Settings& s : settings) {
    SCOPED_TRACE(s.what);
    const tool::SheetOptions o = options(s.real ? ptb : "lesson.dat", s.record, s.lead, s.noise, s.filter);
    const tool::SheetData d = sheet_data(o);
    // The three strips expressed as simulate settings: raw is noise 4 with filter 0, noisy has the
    // chosen noise with filter 0, and filtered has both chosen codes.
    const struct {
      const tool::Trace* trace;
      int16_t ha, p3;
    } strips[] = {{&d.raw, 4, 0}, {&d.noisy, s.noise, 0}, {&d.filtered, s.noise, s.filter}};
    for (const auto& strip : strips) {
      SCOPED_TRACE("noise " + std::to_string(strip.ha) + " filter " + std::to_string(strip.p3));
      const auto rows = simulate_rows({o.file, "--record", std::to_string(o.record), "--lead",
                                       std::to_string(s.lead), "--noise", std::to_string(strip.ha), "--filter",
                                       std::to_string(strip.p3), "--seed", "1000"});
      ASSERT_EQ(rows.size(), 1u);
      // 231 values are tolead followed by the 230 samples. simulate prints the full array even for
      // a short lead, whereas the sheet keeps just the first d.samples.
      ASSERT_EQ(rows[0].size(), 231u);
      ASSERT_EQ(static_cast<int>(rows[0][0]), d.samples);
      ASSERT_EQ(strip.trace->plotted.size(), static_cast<std::size_t>(d.samples));
      // Exact equality of floats, so the printed text has to carry enough digits to read back as
      // the same value. Index n + 1 steps over tolead.
      for (int n = 0; n < d.samples; ++n) ASSERT_EQ(strip.trace->plotted[n], rows[0][n + 1]) << "sample " << n;
      // Shown the right way up: the screen stores the negated value.
      EXPECT_DOUBLE_EQ(strip.trace->mv(7), -rows[0][8] * 0.02);

      // The transform works on globals: tolead and xr go in, s1 and s2 come out. The reset comes
      // before the loading, so that no strip starts from the values of the one before.
      reset_state();
      tolead = static_cast<int16_t>(d.samples);
      for (int n = 0; n < d.samples; ++n) xr[n] = rows[0][n + 1];
      dft();
      // Bins run from 0 to half the sample count, both included: 116 bins for 230 samples, 76 for
      // 150.
      ASSERT_EQ(strip.trace->magnitude.size(), static_cast<std::size_t>(d.samples / 2 + 1));
      for (std::size_t k = 0; k < strip.trace->magnitude.size(); ++k)
        ASSERT_EQ(strip.trace->magnitude[k], std::hypot(double(s1[k]), double(s2[k]))) << "bin " << k;
    }
    // Noise and filter apart, the raw strip is the record itself.
    EXPECT_EQ(d.raw.plotted[0], 0.0f);
  }
}

// Checks which passes the noise and filter codes lead to, in order, and that the overall response
// is the bin by bin product of what those passes apply.
TEST(SheetData, ResponseOfThePassesRun) {
  test::TempDir dir;
  test::write_lesson_file();
  struct Case {
    int16_t noise, filter;
    std::vector<int> passes;
  };
  // The last column is the design code of the passes expected. Zero and negative filter codes give
  // no pass, whatever the design table holds.
  const std::array<Case, 7> cases{{
      {1, 2, {2}},
      {0, 1, {1}},
      {2, 3, {3}},
      {3, 4, {2, 3}},  // composite: band-reject, then high-pass
      {1, 4, {2}},     // 4 without composite noise: band-reject alone
      {4, 0, {}},
      {4, -3, {}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE("noise " + std::to_string(c.noise) + " filter " + std::to_string(c.filter));
    const tool::SheetData d = sheet_data(options("lesson.dat", 1, 1, c.noise, c.filter));
    ASSERT_EQ(d.filtering.passes.size(), c.passes.size());
    if (c.passes.empty()) {
      // With no pass the response is an empty vector, not a row of ones, so code that draws it
      // must test for empty first.
      EXPECT_TRUE(d.filtering.applied.empty());
      continue;
    }
    // Starts at unity in every bin, so a single pass leaves its own gains as the product, and
    // codes 3 and 4 together give band-reject times high-pass.
    std::vector<double> product(d.samples / 2 + 1, 1.0);
    for (std::size_t p = 0; p < c.passes.size(); ++p) {
      const tool::SheetPass& pass = d.filtering.passes[p];
      EXPECT_EQ(pass.pass.code, c.passes[p]);
      // As the pass applies it: bin 0 passed through, the design's gain above.
      ASSERT_EQ(pass.applied.size(), product.size());
      EXPECT_EQ(pass.applied[0], 1.0);
      // Starts at bin 1 because the applied gain of bin 0 is fixed at 1 and need not equal the
      // design's gain there. A high-pass would otherwise remove the mean.
      for (std::size_t k = 1; k < product.size(); ++k) ASSERT_EQ(pass.applied[k], pass.design_gain[k]) << k;
      for (std::size_t k = 0; k < product.size(); ++k) product[k] *= pass.applied[k];
    }
    EXPECT_EQ(d.filtering.applied, product);
  }
}

// Measures the designs themselves: about half gain at the named edges, unity and zero well away
// from them. Noise 4 is used so that no extra pass joins the chosen filter.
TEST(SheetData, DesignsHalfGainAtTheirEdgesAndUnityInTheirPassBands) {
  test::TempDir dir;
  test::write_lesson_file();
  struct Case {
    int16_t filter;
    std::vector<double> edges_hz;
    std::vector<std::array<double, 2>> pass_hz;  // bands of unit gain
    std::vector<std::array<double, 2>> stop_hz;  // bands of no gain
  };
  // The gaps between the bands leave room for the slopes, where no value is asserted. At 230
  // samples the bins lie about 0.543 Hz apart, so the narrow stop band from 24.9 to 25.1 Hz holds
  // one bin, number 46 at exactly 25 Hz.
  const std::array<Case, 3> cases{{
      {1, {30.0}, {{0.0, 28.0}}, {{31.8, 62.5}}},
      {2, {23.5, 26.5}, {{0.0, 21.8}, {28.2, 62.5}}, {{24.9, 25.1}}},
      {3, {0.75}, {{2.5, 62.5}}, {}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE("filter " + std::to_string(c.filter));
    const tool::SheetData d = sheet_data(options("lesson.dat", 1, 1, 4, c.filter));
    ASSERT_EQ(d.filtering.passes.size(), 1u);
    const tool::SheetPass& pass = d.filtering.passes[0];
    // Asserted before the loop, since the loop indexes the expected edges by the design's own
    // count.
    ASSERT_EQ(pass.edges.count, static_cast<int>(c.edges_hz.size()));
    for (int e = 0; e < pass.edges.count; ++e) {
      const double hz = tool::rad_to_hz(pass.edges.w[e]);
      EXPECT_NEAR(hz, c.edges_hz[e], 1e-4);
      // An edge seldom falls on a bin, so the gain is interpolated between its two neighbours. The
      // tolerance of 0.02 allows for the slope not being straight there.
      EXPECT_NEAR(gain_at_hz(pass.design_gain, d.samples, hz), 0.5, 0.02) << hz << " Hz";
    }
    for (std::size_t k = 0; k < pass.design_gain.size(); ++k) {
      const double hz = tool::bin_hz(static_cast<int>(k), d.samples);
      for (const auto& band : c.pass_hz)
        if (hz >= band[0] && hz <= band[1]) {
          EXPECT_NEAR(pass.design_gain[k], 1.0, 0.001) << hz << " Hz";
        }
      for (const auto& band : c.stop_hz)
        if (hz >= band[0] && hz <= band[1]) {
          // One bound is enough, since the gain is a magnitude and cannot be negative.
          EXPECT_LT(pass.design_gain[k], 0.001) << hz << " Hz";
        }
    }
  }
  // A code filt does not design: h stays the run's cleared zeros.
  const tool::SheetData none = sheet_data(options("lesson.dat", 1, 1, 4, 7));
  // Filter 7 still counts as a pass, unlike filter 0. It has no edges and a gain of 0, so what it
  // applies removes everything above bin 0.
  ASSERT_EQ(none.filtering.passes.size(), 1u);
  EXPECT_EQ(none.filtering.passes[0].edges.count, 0);
  for (double m : none.filtering.passes[0].design_gain) EXPECT_EQ(m, 0.0);
  // The pass keeps the mean all the same.
  EXPECT_EQ(none.filtering.passes[0].applied[0], 1.0);
}

// Fixes the decibel scale with a signal whose amplitude is known: 0 dB is a sinusoid of 1 mV peak,
// and bin 0 reads as the mean itself.
TEST(SheetData, AmplitudeInDecibelsOfAKnownSinusoid) {
  test::TempDir dir;
  // 1 mV (50 units) at bin 23 of 230, 12.5 Hz, on a 0.2 mV offset; a sine,
  // so that leads[0], never loaded, misses only the offset.
  std::vector<int16_t> samples(230);
  // One unit is 0.02 mV, so 50 units make 1 mV and 10 make 0.2 mV. The sine completes 23 whole
  // cycles in 230 samples, so its energy stays in bin 23 and does not leak into the neighbours.
  for (int n = 0; n < 230; ++n)
    samples[n] = static_cast<int16_t>(std::lround(10 + 50 * std::sin(2 * 3.141592653589793 * 23 * n / 230)));
  test::write_records("tone.dat", {test::make_record("Normal", samples)});
  const tool::SheetData d = sheet_data(options("tone.dat", 1, 1, 4, 0));
  // Bin k lies at k / (samples * 0.008 s): 23 / 1.84 s = 12.5 Hz. Bin 115, the last for 230
  // samples, is half the sampling rate of 125 Hz.
  EXPECT_DOUBLE_EQ(tool::bin_hz(23, 230), 12.5);
  EXPECT_DOUBLE_EQ(tool::bin_hz(115, 230), 62.5);
  EXPECT_NEAR(tool::amplitude_db(d.raw.magnitude[23], 23, 230), 0.0, 0.05);  // 1 mV, rounded to units
  // Sample 0 stays at 0, so the offset is present in 229 of the 230 samples and the mean is about
  // 0.1991 mV, or -14.02 dB.
  EXPECT_NEAR(tool::amplitude_db(d.raw.magnitude[0], 0, 230), 20 * std::log10(0.2 * 229 / 230), 0.001);
  // The limit is close on purpose to what the missing offset in sample 0 leaves in a bin: 2 * 0.2
  // / 230 = 0.00174 mV, about -55.2 dB. Rounding repeats every 10 samples and so lands on
  // multiples of bin 23, not on bin 60.
  EXPECT_LT(tool::amplitude_db(d.raw.magnitude[60], 60, 230), -55.0);
  // Zero magnitude gives minus infinity. Code that derives an axis from these values has to handle
  // a spectrum of nothing but zeros itself.
  EXPECT_EQ(tool::amplitude_db(0.0, 3, 230), -INFINITY);
}

// Compares the marks with the qrs command's JSON as text. The sheet is given noise 1 and filter 2
// and the command neither, yet the two must agree.
TEST(SheetData, QrsMarksAreThoseOfTheQrsCommand) {
  test::TempDir dir;
  test::write_lesson_file();
  struct Case {
    bool real;
    long long record;
    int16_t lead;
  };
  const std::array<Case, 5> cases{{{true, 1, 1}, {true, 4, 3}, {false, 1, 1}, {false, 2, 3}, {false, 2, 4}}};
  for (const Case& c : cases) {
    const std::string file = c.real ? ptb : "lesson.dat";
    SCOPED_TRACE(file + " record " + std::to_string(c.record) + " lead " + std::to_string(c.lead));
    const tool::SheetData d = sheet_data(options(file, c.record, c.lead, 1, 2));
    const test::ToolRun run = test::run_tool({"qrs", file, "--lead", std::to_string(c.lead), "--format", "json", "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream rows(run.out);
    std::string line;
    // The output has one line per record in file order, so reading as many lines as the record's
    // number leaves that record's line in place: record 4 is the fourth line read.
    for (long long k = 0; k < c.record; ++k) std::getline(rows, line);
    EXPECT_EQ(json_value(line, "onset"), std::to_string(d.qrs.tim));
    EXPECT_EQ(json_value(line, "end"), std::to_string(d.qrs.jim));
    // The sheet's value is formatted to the decimals the command prints, 2 for millivolts and 3
    // for seconds, so the comparison holds to the printed precision and not beyond it.
    EXPECT_EQ(json_value(line, "r_amplitude_mv"), tool::fixed(d.qrs.rmax_val, 2));
    EXPECT_EQ(json_value(line, "r_time_s"), tool::fixed(d.qrs.rtime_val, 3));
    EXPECT_EQ(json_value(line, "qrs_width_s"), tool::fixed(d.qrs.width_s, 3));
    // json_value leaves the quotes on a string, so the expected words carry them too.
    EXPECT_EQ(json_value(line, "verdict"), d.normal ? "\"Normal\"" : "\"Abnormal\"");
  }
}

// Pins the exact wording for valid codes and for codes outside the tables, since the text has to
// tell the reader what a stray code actually does.
TEST(SheetData, SettingsInWordsSayWhatTheProgramDoes) {
  EXPECT_EQ(tool::lead_text(1), "II (code 1)");
  EXPECT_EQ(tool::lead_text(3), "V4 (code 3)");
  EXPECT_EQ(tool::lead_text(0), "V6 (code 0: any code but 1..4 reads V6)");
  EXPECT_EQ(lab::age_text(81), "age 81");
  // Zero and negative ages both count as missing, as does a zero byte for the sex.
  EXPECT_EQ(lab::age_text(-1), "age not given");
  EXPECT_EQ(lab::age_text(0), "age not given");
  EXPECT_EQ(lab::sex_text('F'), "sex F");
  EXPECT_EQ(lab::sex_text(0), "sex not given");
  EXPECT_EQ(tool::noise_text(1), "1.PowerLine Interference");
  EXPECT_EQ(tool::noise_text(9), "9: none (taken as 4.No Noise)");
  EXPECT_EQ(tool::filter_text(4), "4.Band Reject + HighPass (Composite)");
  EXPECT_EQ(tool::filter_text(-1), "-1: none (taken as 0.No Filter)");
  EXPECT_EQ(tool::filter_text(7), "7: no such design (the pass keeps only the mean)");
  // The passes as the step runs them, and the program's rewrite of code 4.
  EXPECT_EQ(tool::passes_text(3, 4),
            "band-reject 23.5-26.5 Hz, then high-pass 0.75 Hz, then 1-2-1 smoothing (filter 4 chosen; the program keeps "
            "it as 2)");
  // Without composite noise, filter 4 loses its high-pass pass but is still reported as kept as 2.
  EXPECT_EQ(tool::passes_text(1, 4), "band-reject 23.5-26.5 Hz, then 1-2-1 smoothing (filter 4 chosen; the program keeps it as 2)");
  // Composite noise adds the high-pass after filter 2 as well, so the passes are those of filter
  // 4, without the note on the rewritten code.
  EXPECT_EQ(tool::passes_text(3, 2), "band-reject 23.5-26.5 Hz, then high-pass 0.75 Hz, then 1-2-1 smoothing");
  EXPECT_EQ(tool::passes_text(0, 1), "low-pass 30 Hz, then 1-2-1 smoothing");
  // With no filter there is no smoothing either, and composite noise alone does not bring in the
  // high-pass.
  EXPECT_EQ(tool::passes_text(3, 0), "none");
  // A code without a design does not stop the chain: the added high-pass and the smoothing still
  // follow it.
  EXPECT_EQ(tool::passes_text(3, 7), "filter 7 (no design: h as it stands), then high-pass 0.75 Hz, then 1-2-1 smoothing");
}

// Covers the choice of paper. Left to itself the tool keeps 50 mm/s and steps the gain down from
// 20 through 10 to 5 mm/mV until the traces fit; an explicit choice is kept even when the traces
// must then be cut off.
TEST(SheetData, PaperIsStandardAndHoldsTheTracesAndThePulse) {
  test::TempDir dir;
  test::write_lesson_file();
  std::vector<int16_t> wild(230);
  for (int n = 0; n < 230; ++n) wild[n] = static_cast<int16_t>(n % 2 ? 3000 : -3000);  // +-60 mV
  // A vector of 230 zeros with a single peak, so that sample alone decides the gain: 150 units *
  // 0.02 = 3 mV.
  std::vector<int16_t> tall(230);
  tall[100] = 150;  // 3 mV: too tall for 20 mm/mV
  std::vector<int16_t> taller(230);
  taller[100] = 300;  // 6 mV: too tall for 10 mm/mV
  test::write_records("odd.dat", {test::make_record("wild", wild), test::make_record("tall", tall, 100),
                                  test::make_record("tall", tall), test::make_record("taller", taller)});
  struct Case {
    const char* file;
    long long record;
    int16_t noise, filter;
    lab::PaperChoice choice;
    double mm_per_s, mm_per_mv;
    bool clipped;
  };
  // An empty choice leaves speed and gain to the tool. The last row forces 20 mm/mV on a 6 mV
  // peak, which would need 120 mm, so the paper is marked clipped and the gain is not lowered.
  const std::array<Case, 8> cases{{
      {"ptb", 1, 1, 2, {}, 50, 20, false},
      {"ptb", 2, 3, 4, {}, 50, 20, false},
      {"odd.dat", 2, 4, 0, {}, 50, 20, false},  // 100 samples: 0.8 s, the peak at 100 not among them
      {"odd.dat", 3, 4, 0, {}, 50, 10, false},
      {"odd.dat", 4, 4, 0, {}, 50, 5, false},
      {"odd.dat", 1, 4, 0, {}, 50, 5, true},
      {"ptb", 1, 1, 2, {25, 10}, 25, 10, false},
      {"odd.dat", 4, 4, 0, {25, 20}, 25, 20, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " record " + std::to_string(c.record) + " speed " +
                 std::to_string(c.choice.mm_per_s));
    // The table's file is a C string, so it is turned into a std::string to compare the text and
    // not the pointers.
    tool::SheetOptions o = options(c.file == std::string("ptb") ? ptb : c.file, c.record, 1, c.noise, c.filter);
    o.paper = c.choice;
    const tool::SheetData d = sheet_data(o);
    const tool::Paper& p = d.paper;
    EXPECT_EQ(p.mm_per_s, c.mm_per_s);
    EXPECT_EQ(p.mm_per_mv, c.mm_per_mv);
    EXPECT_EQ(p.clipped, c.clipped);
    // Whole large squares of 5 mm everywhere, time 0 on a large line after
    // the 0.2 s pulse, the grid the column's width.
    for (const double mm : {p.mv_low * p.mm_per_mv, p.mv_high * p.mm_per_mv, p.t0_mm, p.width_mm})
      EXPECT_NEAR(std::remainder(mm, lab::large_mm), 0.0, 1e-9) << mm;
    EXPECT_EQ(p.width_mm, lab::strip_width_mm);
    // Room for the pulse with 2 mm before it and 3 mm after: at least 15 mm at 50 mm/s, where 0.2
    // s is 10 mm wide, and 10 mm at 25 mm/s.
    EXPECT_GE(p.t0_mm, 2.0 + lab::calibration_s * p.mm_per_s + 3.0);
    // The time axis takes up exactly what the pulse's margin leaves of the width, so changing one
    // without the other breaks this sum.
    EXPECT_NEAR(p.t0_mm + p.seconds * p.mm_per_s, p.width_mm, 1e-9);
    EXPECT_LE(p.height_mm(), lab::strip_max_height_mm + 1e-9);
    EXPECT_LE(p.mv_low, 0.0);
    // Strictly above the pulse's height, so that its top does not lie on the grid's upper border,
    // even for a flat trace.
    EXPECT_GT(p.mv_high, lab::calibration_mv);
    // A clipped paper has traces outside its limits by definition, so the containment checks below
    // do not apply.
    if (c.clipped) continue;
    // The last sample lies one interval short of the count: 229 * 0.008 = 1.832 s for 230 samples.
    EXPECT_GE(p.seconds, (d.samples - 1) * seconds_per_sample);
    for (const tool::Trace* t : {&d.raw, &d.noisy, &d.filtered})
      for (std::size_t n = 0; n < t->plotted.size(); ++n) {
        EXPECT_GE(t->mv(n), p.mv_low);
        EXPECT_LE(t->mv(n), p.mv_high);
      }
  }
}

// A lead with nothing to plot (every sample 0, or one sample: Simulate
// plots only leads[0], which is 0) has no top for the dB axis: the sheet
// keeps the axis at 0 to -80 dB, draws no spectrum and says why, in every
// format, where it once never finished (and PDF and SVG ate the memory).
TEST(SheetData, ALeadWithNothingToPlotDrawsAnEmptySpectrum) {
  test::TempDir dir;
  test::write_records("flat.dat", {test::make_record("Lead off", std::vector<int16_t>(samples_per_lead, 0))});
  // The stored samples are nonzero, but the count of 1 limits the plot to the first, so this lead
  // is as empty as the flat one by a different route.
  test::write_records("one.dat", {test::make_record("One sample", std::vector<int16_t>(samples_per_lead, 50), 1)});
  struct Case {
    const char* file;
    int16_t noise, filter;
    bool empty;
  };
  const std::array<Case, 4> cases{{
      {"flat.dat", 4, 0, true},
      {"flat.dat", 4, 2, true},
      {"one.dat", 1, 3, true},
      {"flat.dat", 1, 2, false},  // the noise alone is something to plot
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " noise " + std::to_string(c.noise) + " filter " + std::to_string(c.filter));
    const tool::SheetData d = sheet_data(options(c.file, 1, 1, c.noise, c.filter));
    EXPECT_EQ(d.spectrum.empty, c.empty);
    // The decibel value of a zero bin is minus infinity, so a top taken straight from the largest
    // bin would not be finite here.
    EXPECT_TRUE(std::isfinite(d.spectrum.top_db));
    EXPECT_EQ(d.spectrum.top_db - d.spectrum.bottom_db, tool::db_axis_depth);
    EXPECT_EQ(std::remainder(d.spectrum.top_db, 10.0), 0.0);
    if (c.empty) {
      EXPECT_EQ(d.spectrum.top_db, 0.0);
      continue;
    }
    // The record is flat in the one case that gets this far, so the largest bin is looked for in
    // the noisy strip. The starting value lies far below what a real bin gives.
    double db_max = -1e9;
    for (std::size_t k = 0; k < d.noisy.magnitude.size(); ++k)
      db_max = std::max(db_max, tool::amplitude_db(d.noisy.magnitude[k], static_cast<int>(k), d.samples));
    // The top is the largest value rounded up to a multiple of 10. For a peak of -23.4 dB it is
    // -20: not below the peak, and 10 less is -30, which is below it.
    EXPECT_GE(d.spectrum.top_db, db_max);
    EXPECT_LT(d.spectrum.top_db - 10, db_max);
  }

  // The whole command, PNG first: it ends (under a watchdog) before the
  // formats that once grew without bound are tried.
  for (const char* out : {"one.png", "flat.png", "flat.svg", "flat.pdf"}) {
    SCOPED_TRACE(out);
    // The input is the output's stem with .dat, so flat.png, flat.svg and flat.pdf are all drawn
    // from flat.dat.
    const std::string in = std::string(out).substr(0, std::string(out).find('.')) + ".dat";
    // timeout ends a run after 60 seconds with a nonzero status, and the assert then leaves the
    // test, so the later formats are not started.
    const test::ToolRun run = test::run_program("timeout", {"60", ECG_TOOL, "sheet", in, "-o", out, "--seed", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  // The final dash sends the extracted text to standard output, where the test can search it.
  const test::ToolRun text = test::run_program("pdftotext", {"-layout", "flat.pdf", "-"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Nothing to plot: every bin of the three strips is 0"), std::string::npos) << text.out;
}

// --record runs the record as if the file held it alone.
TEST(ToolRecord, PicksTheRecordAndRefusesOthers) {
  test::TempDir dir;
  test::write_lesson_file();
  // Record 2 alone, as a file of its own.
  const std::vector<uint8_t> bytes = test::read_bytes("lesson.dat");
  {
    // Record 2 starts one record size into the file. The enclosing braces close the stream, so the
    // bytes are on disk before the tool opens the copy.
    std::ofstream alone("second.dat", std::ios::binary);
    alone.write(reinterpret_cast<const char*>(bytes.data()) + record_size, record_size);
  }
  const test::ToolRun whole = test::run_tool({"simulate", "lesson.dat", "--lead", "3", "--format", "csv", "--force"});
  const test::ToolRun picked =
      test::run_tool({"simulate", "lesson.dat", "--record", "2", "--lead", "3", "--format", "csv", "--force"});
  ASSERT_EQ(picked.status, 0) << picked.err;
  std::istringstream w(whole.out), p(picked.out);
  std::string header, row0, row1, picked_header, picked_row, extra;
  std::getline(w, header);
  // The first data row belongs to record 1 and is read just to step past it; row1 is the one the
  // picked output has to match.
  std::getline(w, row0);
  std::getline(w, row1);
  std::getline(p, picked_header);
  std::getline(p, picked_row);
  EXPECT_EQ(picked_header, header);
  EXPECT_EQ(picked_row, row1);  // index 1 in the file, and its values
  EXPECT_FALSE(std::getline(p, extra));

  // render shows that record's trace alone: the screen of a file holding it.
  ASSERT_EQ(test::run_tool({"render", "lesson.dat", "--record", "2", "--lead", "3", "-o", "picked.png", "--force"}).status, 0);
  // No --force is needed here, as the record with counts outside the range is the last of
  // lesson.dat and is not in this copy.
  ASSERT_EQ(test::run_tool({"render", "second.dat", "--lead", "3", "-o", "alone.png"}).status, 0);
  ASSERT_EQ(test::run_tool({"render", "lesson.dat", "--lead", "3", "-o", "all.png", "--force"}).status, 0);
  // Compared byte for byte, so the PNG output must depend on nothing but the picture and must not
  // carry the file name or the time.
  EXPECT_EQ(test::read_bytes("picked.png"), test::read_bytes("alone.png"));
  // Guards the check above: were --record ignored, picked.png would show the whole file and equal
  // all.png.
  EXPECT_NE(test::read_bytes("picked.png"), test::read_bytes("all.png"));

  const tool::SheetData d = sheet_data(options("lesson.dat", 2, 1, 4, 0));
  EXPECT_EQ(d.name, "Myocardial infarction");
  // The count is that of the whole file, not of the records picked, because the sheet's heading
  // says which record of how many.
  EXPECT_EQ(d.records, 3);
  EXPECT_FLOAT_EQ(d.raw.mv(100), 74 * 0.02);  // record 2's beat at 100

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  // The range is the file's own.
  const std::string range = "must be a whole number from 1 to 3 (lesson.dat holds 3 complete records)\n";
  // Status 1 is for a value that is no valid record number, status 2 for a number the file does
  // not hold. When the file is missing its range is unknown, so the message says 1 or more.
  const std::array<Case, 9> cases{{
      {{"simulate", "lesson.dat", "--record", "0"}, 1, "ecg-tool: --record '0': "},
      {{"render", "lesson.dat", "--record", "-1", "-o", "x.png"}, 1, "ecg-tool: --record '-1': "},
      {{"sheet", "lesson.dat", "--record", "two", "-o", "x.pdf"}, 1, "ecg-tool: --record 'two': "},
      {{"simulate", "lesson.dat", "--record", "4", "--force"}, 2,
       "ecg-tool: lesson.dat: no record 4 (the file holds 3 complete records)\n"},
      {{"render", "second.dat", "--record", "2", "-o", "x.png"}, 2,
       "ecg-tool: second.dat: no record 2 (the file holds 1 complete record)\n"},
      {{"sheet", "lesson.dat", "--record", "4", "-o", "x.pdf", "--force"}, 2,
       "ecg-tool: lesson.dat: no record 4 (the file holds 3 complete records)\n"},
      // Beyond what any file may hold is still a record this one lacks.
      {{"simulate", "lesson.dat", "--record", "40000", "--force"}, 2,
       "ecg-tool: lesson.dat: no record 40000 (the file holds 3 complete records)\n"},
      {{"render", "second.dat", "--record", "0", "-o", "x.png"}, 1,
       "ecg-tool: --record '0': must be a whole number from 1 to 1 (second.dat holds 1 complete record)\n"},
      {{"sheet", "missing.dat", "--record", "0", "-o", "x.pdf"}, 1,
       "ecg-tool: --record '0': must be a whole number, 1 or more\n"},
  }};
  for (const Case& c : cases) {
    // In each row the fourth word is the value given to --record.
    SCOPED_TRACE(c.args[0] + " " + c.args[3]);
    const test::ToolRun run = test::run_tool(c.args);
    EXPECT_EQ(run.status, c.status);
    // A status 1 message ending in a colon and a space is a stem, completed with the range for
    // lesson.dat. Rows about other files spell out their full text and are compared as they stand.
    const bool ranged = c.status == 1 && std::string(c.err).ends_with(": ");
    EXPECT_EQ(run.err, ranged ? std::string(c.err) + range : std::string(c.err));
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists("x.png"));
  EXPECT_FALSE(fs::exists("x.pdf"));
}

// ok stays false unless the header was read through, so a missing file and a damaged one both show
// up as a failed check with size 0.
struct PngSize {
  bool ok = false;
  unsigned width = 0, height = 0;
};
PngSize png_size(const std::string& path) {
  PngSize s;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  // With no handlers given, libpng reports an error by jumping back to the setjmp below instead of
  // returning a code.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The first pass returns 0 and reads the header. On a libpng error control comes back here with
  // a nonzero value, skips the block and reaches the same cleanup, so the reader and the file are
  // released on both paths.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    s.width = png_get_image_width(png, info);
    s.height = png_get_image_height(png, info);
    s.ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return s;
}

// The order of a directory listing is unspecified, so the names are sorted to let two listings be
// compared directly. Hidden names are included, which lets the tests notice leftover temporary
// files.
std::vector<std::string> folder_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SheetFormats, EachOpensInARealReader) {
  test::TempDir dir;
  fs::copy_file(ptb, "ptb_mi.dat");
  const std::vector<std::string> base{"sheet", "ptb_mi.dat", "--record", "2", "--noise", "1", "--filter", "2",
                                      "--seed", "1000"};
  // Adds the output options to the common command and requires a silent success: status 0 and
  // nothing on either stream.
  auto sheet = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    const test::ToolRun run = test::run_tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
  };

  // PDF: one A4 page (841.89 x 595.28 pt), rendered by poppler at one pixel
  // a point; poppler rounds the pixel size up.
  sheet({"-o", "lesson.pdf"});
  const test::ToolRun ppm = test::run_program("pdftoppm", {"-r", "72", "-png", "lesson.pdf", "page"});
  ASSERT_EQ(ppm.status, 0) << ppm.err;
  std::vector<std::string> pages;
  // pdftoppm appends a page number to the prefix, so the pages are found by how their names begin
  // rather than by a fixed name.
  for (const std::string& name : folder_names())
    if (name.rfind("page", 0) == 0) pages.push_back(name);
  // Asserted before the first entry is used, and a second page would mean that the sheet no longer
  // fits on one.
  ASSERT_EQ(pages.size(), 1u);
  const PngSize page = png_size(pages[0]);
  EXPECT_TRUE(page.ok);
  EXPECT_EQ(page.width, 842u);
  EXPECT_EQ(page.height, 596u);
  // The words a reader finds on it: heading, paper, QRS figures and footer.
  const test::ToolRun text = test::run_program("pdftotext", {"-layout", "lesson.pdf", "-"});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* words : {"ptb_mi.dat, record 2 of 5", "Myocardial infarction, age 81, sex F",
                            "1.PowerLine Interference", "2.Band Reject Filter (PowerLine)", "50 mm/s", "20 mm/mV",
                            "R -0.64 mV at 1.024 s", "QRS width 0.256 s", "23.5 Hz", "26.5 Hz", "Seed: 1000",
                            "Teaching aid, not for clinical use"})
    EXPECT_NE(text.out.find(words), std::string::npos) << words;

  // SVG: XML whose root is an svg element of the A4 size.
  sheet({"-o", "lesson.svg"});
  // ElementTree refuses text that is not well-formed XML and prints the root's tag with its
  // namespace in braces, which is why the expected tag holds the SVG namespace.
  const test::ToolRun xml = test::run_program(
      ECG_PYTHON, {"-c",
                  "import sys, xml.etree.ElementTree as E\n"
                  "r = E.parse(sys.argv[1]).getroot()\n"
                  "print(r.tag, r.get('width'), r.get('height'))",
                  "lesson.svg"});
  ASSERT_EQ(xml.status, 0) << xml.err;
  std::istringstream svg(xml.out);
  std::string tag, width, height;
  svg >> tag >> width >> height;
  EXPECT_EQ(tag, "{http://www.w3.org/2000/svg}svg");
  ASSERT_EQ(width.substr(width.size() - 2), "pt");
  ASSERT_EQ(height.substr(height.size() - 2), "pt");
  // std::stod stops at the unit, and 72 points make 25.4 mm, so a width of 841.89 pt comes to 297
  // mm.
  EXPECT_NEAR(std::stod(width) * 25.4 / 72, 297.0, 0.01);
  EXPECT_NEAR(std::stod(height) * 25.4 / 72, 210.0, 0.01);

  // PNG: 96 pixels per inch times --scale.
  for (const auto& [scale, w, h] : {std::tuple{"", 1123u, 794u}, std::tuple{"2", 2245u, 1587u}}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    // An empty scale means the option is left out, which tests the default. The size is rounded
    // after scaling: 297 mm is 1122.5 pixels and gives 1123, while twice that is 2245.04 and gives
    // 2245, not 2246.
    if (*scale)
      sheet({"-o", "lesson.png", "--scale", scale});
    else
      sheet({"-o", "lesson.png"});
    const PngSize png = png_size("lesson.png");
    EXPECT_TRUE(png.ok);
    EXPECT_EQ(png.width, w);
    EXPECT_EQ(png.height, h);
  }
  // Nothing left behind but the outputs.
  for (const std::string& name : folder_names()) EXPECT_NE(name.front(), '.') << name;
}

// The page checked from the drawing itself (tests/tools/check_sheet.py):
// every text clear of every other and of the data, nothing left out, the
// legend and heading as the settings ask; the grid measured in the SVG.
const std::string check_sheet = std::string(ECG_TEST_DATA) + "/../tools/check_sheet.py";

// Draws the sheet for a spread of settings and has the script inspect the layout written beside
// the SVG, including lines that must appear and lines that must not.
TEST(SheetPaper, NoLabelMeetsAnotherOrTheData) {
  test::TempDir dir;
  fs::copy_file(ptb, "ptb_mi.dat");
  test::write_lesson_file();
  std::vector<int16_t> wild(230);
  for (int n = 0; n < 230; ++n) wild[n] = static_cast<int16_t>(n % 2 ? 3000 : -3000);
  test::write_records("wild.dat", {test::make_record("wild", wild)});
  // Shared by several rows: these legend entries belong to a sheet with a filter and must be
  // absent from one without.
  const std::string with_h = "|H|: the response of the passes run", edge = "band edge of the design";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> texts;  // must be there; after "--" must not
  };
  // The rows vary what can crowd the page or change its wording: composite noise, custom designs,
  // added mains and white noise, a short lead, stray codes, and traces cut off at the strip's
  // edge.
  const std::vector<Case> cases{
      {{"ptb_mi.dat", "--record", "2", "--noise", "1", "--filter", "2"},
       {"II (code 1)", "23.5 Hz", "26.5 Hz", with_h, edge, "50 mm/s   20 mm/mV"}},
      {{"ptb_mi.dat", "--record", "3", "--noise", "3", "--filter", "4", "--lead", "V4"},
       {"V4 (code 3)", "0.75 Hz", "23.5 Hz", "26.5 Hz"}},
      {{"ptb_mi.dat", "--noise", "0"}, {"no filter: as with noise", "--", with_h, edge, "|H|", "-6 dB"}},
      {{"ptb_mi.dat", "--record", "5", "--noise", "1", "--design", "bandstop:24-26", "--taps", "101", "--window",
        "hamming", "--speed", "25", "--gain", "10"},
       {"bandstop 24-26 Hz, 101 taps, Hamming window", "24 Hz", "26 Hz", "25 mm/s   10 mm/mV"}},
      {{"ptb_mi.dat", "--mains", "60", "--white", "12", "--noise", "2", "--noise-gain", "2.5", "--design",
        "highpass:1", "--gain", "5"},
       {"With noise: 2.Base Line Drift x 2.5, + 60 Hz mains 0.2 mV, + white noise at 12 dB SNR", "1 Hz"}},
      {{"lesson.dat", "--record", "2", "--lead", "V1", "--noise", "1", "--filter", "1"},
       {"V1 (code 2)", "30 Hz"}},
      {{"lesson.dat", "--record", "3", "--lead", "9", "--filter", "7"},
       {"V6 (code 9: any code but 1..4 reads V6)", "age not given", "sex not given"}},
      {{"wild.dat", "--speed", "25"}, {"values outside the strips are cut off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] + " " + c.args.back() : ""));
    // Options common to the rows come first and the row's file and settings follow. Both outputs
    // are overwritten on each round, so the assert on the run keeps the checker from reading an
    // earlier layout.
    std::vector<std::string> args{"sheet", "-o", "page.svg", "--layout", "page.json", "--seed", "1000", "--force"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ToolRun run = test::run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> check{check_sheet, "layout", "page.json"};
    check.insert(check.end(), c.texts.begin(), c.texts.end());
    const test::ToolRun checked = test::run_program(ECG_PYTHON, check);
    EXPECT_EQ(checked.status, 0) << checked.err;
    // The checker prints what it finds wrong, so a page that passes leaves its output empty.
    EXPECT_EQ(checked.out, "");
  }
}

// Measures the drawn grid and pulse at the six pairs of speed and gain, then shows that the
// checker does notice a mismatch.
TEST(SheetPaper, SquaresAreOneAndFiveMillimetresAtEverySpeedAndGain) {
  test::TempDir dir;
  fs::copy_file(ptb, "ptb_mi.dat");
  for (const char* speed : {"25", "50"})
    for (const char* gain : {"5", "10", "20"}) {
      SCOPED_TRACE(std::string(speed) + " mm/s, " + gain + " mm/mV");
      const test::ToolRun run = test::run_tool({"sheet", "ptb_mi.dat", "--noise", "1", "--filter", "2", "--speed",
                                                speed, "--gain", gain, "--seed", "1000", "-o", "page.svg"});
      ASSERT_EQ(run.status, 0) << run.err;
      const test::ToolRun checked = test::run_program(ECG_PYTHON, {check_sheet, "svg", "page.svg", speed, gain});
      EXPECT_EQ(checked.status, 0) << checked.err;
      EXPECT_EQ(checked.out, "");
    }
  // The checker sees a grid that is off: the same page read at another gain.
  const test::ToolRun off = test::run_program(ECG_PYTHON, {check_sheet, "svg", "page.svg", "50", "10"});
  // page.svg is still the last one drawn, at 50 mm/s and 20 mm/mV, so its 1 mV pulse is 20 mm high
  // where 10 is expected. Reordering the loops above would change this figure.
  EXPECT_NE(off.out.find("calibration pulse 20"), std::string::npos) << off.out;

  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  for (const Case& c : {Case{{"--speed", "30"}, "ecg-tool: --speed '30': must be 25 or 50 (mm/s)\n"},
                        Case{{"--gain", "40"}, "ecg-tool: --gain '40': must be 5, 10 or 20 (mm/mV)\n"}}) {
    std::vector<std::string> args{"sheet", "ptb_mi.dat", "-o", "bad.svg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ToolRun run = test::run_tool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
  // Both refused runs named this output, so its absence shows that the options are checked before
  // the file is created.
  EXPECT_FALSE(fs::exists("bad.svg"));
}

// Runs bad commands in a folder that already holds a finished sheet, then checks that no file was
// added, removed or changed by them.
TEST(SheetFormats, BadInputIsRefusedAndNothingWritten) {
  test::TempDir dir;
  test::write_lesson_file();
  {
    // The unnamed stream is destroyed at the end of the statement, which writes the text out
    // before the tool runs.
    std::ofstream("kept.pdf") << "an earlier sheet";
  }
  // Status 1 marks a wrong option and status 2 a problem with the input or output file. The last
  // row aims at an existing output, so a refusal must come before that file is opened for writing.
  const std::array<test::ToolCase, 8> cases{{
      {{"sheet", "lesson.dat", "-o", "out.jpg"}, 1, "ecg-tool: -o 'out.jpg': must end in .pdf, .svg or .png\n"},
      {{"sheet", "lesson.dat", "-o", "out.pdf", "--scale", "2"}, 1, "ecg-tool: --scale: only for a .png output\n"},
      {{"sheet", "lesson.dat", "-o", "out.png", "--scale", "5"}, 1,
       "ecg-tool: --scale '5': must be a whole number from 1 to 4\n"},
      {{"sheet", "lesson.dat", "-o", "out.pdf", "--noise", "x"}, 1,
       "ecg-tool: --noise 'x': must be a whole number from -32768 to 32767\n"},
      {{"sheet", "missing.dat", "-o", "out.pdf"}, 2, "ecg-tool: missing.dat: no such file\n"},
      {{"sheet", "lesson.dat", "--force", "--record", "3", "--lead", "3", "-o", "out.svg"}, 2,
       "ecg-tool: lesson.dat: record 3, lead V4: no samples (count 0)\n"},
      {{"sheet", "lesson.dat", "--force", "-o", "no/such/folder/out.pdf"}, 2, nullptr},
      {{"sheet", "lesson.dat", "--force", "--record", "9", "-o", "kept.pdf"}, 2,
       "ecg-tool: lesson.dat: no record 9 (the file holds 3 complete records)\n"},
  }};
  // Taken after the input files are made and before the first run, so a difference later can come
  // from the tool alone.
  const std::vector<std::string> before = folder_names();
  test::expect_runs(cases);
  EXPECT_EQ(test::run_tool({"sheet", "lesson.dat"}).status, 1);  // no -o
  EXPECT_EQ(folder_names(), before);
  // The listing compares names and would miss an overwritten file, so the earlier sheet's content
  // is checked by itself.
  EXPECT_EQ(test::read_text("kept.pdf"), "an earlier sheet");

  const test::ToolRun help = test::run_tool({"sheet", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: ecg-tool sheet"), std::string::npos);
  // The spaces on both sides match an indented entry in the list of commands rather than the word
  // inside a sentence.
  EXPECT_NE(test::run_tool({"--help"}).out.find("  sheet "), std::string::npos);
}

}  // namespace
}  // namespace ecg
