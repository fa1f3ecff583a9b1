// ecg-tool's results, run as its own process and diffed with the expected
// files in tests/tools/expected/, on the hand-made lesson.dat and on records
// imported from a real PTB recording; and the figures behind them checked
// against what the records hold.
//
// How the expected files were checked (lesson.dat, see tool_support.h):
//  - info: the names, ages, sexes and counts written by write_lesson_file;
//    the 30-byte name shows its first 29 characters.
//  - qrs: R amplitude and time read off the samples (74 at 60 = 1.48 mV,
//    0.480 s; V4 -50 at 30 before +50 at 40: the earlier wins; V6 -60 =
//    -1.20 mV), and every onset, end and width recomputed with the
//    independent model of tests/data/make_qrs_reference.py by
//    tests/tools/check_expected.py (which also checks the imported file).
//    Record 2 shows the fresh detection: its empty leads give R time 0, not
//    the earlier record's.
//  - simulate: without noise every processed value is the negated sample
//    and the rest the raw sample (checked below value by value); drift
//    (noise 2) adds sin(x pi / 500) 8, also checked below.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace ecg {
namespace {

struct OutputCase {
  const char* expected;
  std::vector<std::string> args;
  const char* err = "";  // the whole of standard error
};

void check_outputs(const std::vector<OutputCase>& cases) {
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.expected);
    const test::ToolRun run = test::run_tool(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(test::matches_expected(c.expected, run.out));
  }
}

// The text output of simulate: per line tolead and 230 values.
struct SimLine {
  int tolead = 0;
  std::vector<float> leads;
};
std::vector<SimLine> parse_sim(const std::string& out) {
  std::vector<SimLine> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    SimLine s;
    words >> s.tolead;
    float v = 0;
    while (words >> v) s.leads.push_back(v);
    lines.push_back(s);
  }
  return lines;
}

TEST(ToolOutput, LessonFileMatchesExpected) {
  test::TempDir dir;
  test::write_lesson_file();
  check_outputs({
      // Record 2's counts are outside 0..230: listed only when forced.
      {"info_lesson.txt", {"info", "lesson.dat", "--force"}},
      {"info_lesson.json", {"info", "lesson.dat", "--format", "json", "--force"}},
      {"qrs_lesson_ii.txt", {"qrs", "lesson.dat", "--force"}},
      {"qrs_lesson_v1.csv", {"qrs", "lesson.dat", "--lead", "2", "--format", "csv", "--force"}},
      {"qrs_lesson_v4.json", {"qrs", "lesson.dat", "--lead", "3", "--format", "json", "--force"}},
      {"qrs_lesson_v6.txt", {"qrs", "lesson.dat", "--lead", "7", "--force"}, "ecg-tool: note: lead 7 is read as V6\n"},
      {"sim_lesson_ii.txt", {"simulate", "lesson.dat", "--force"}},
      {"sim_lesson_v1_drift.csv", {"simulate", "lesson.dat", "--lead", "2", "--noise", "2", "--format", "csv", "--force"}},
      {"sim_lesson_v4.json", {"simulate", "lesson.dat", "--lead", "3", "--format", "json", "--force"}},
  });
}

TEST(ToolOutput, SimulateWithoutNoiseNegatesWhatItProcesses) {
  test::TempDir dir;
  test::write_lesson_file();
  for (int lead = 0; lead < 4; ++lead) {
    SCOPED_TRACE(lead);
    const test::ToolRun run = test::run_tool({"simulate", "lesson.dat", "--lead", std::to_string(lead + 1), "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<SimLine> lines = parse_sim(run.out);
    ASSERT_EQ(lines.size(), 3u);  // the tail is not a record
    const int counts[3][4] = {{230, 230, 230, 230}, {230, 150, 230, 230}, {230, -5, 0, 22}};
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      const std::vector<int16_t> s = test::lesson_samples(r, lead);
      ASSERT_EQ(lines[r].leads.size(), 230u);
      EXPECT_EQ(lines[r].tolead, counts[r][lead]);  // 300 is taken as 230
      EXPECT_EQ(lines[r].leads[0], 0.0f);
      for (int k = 1; k < 230; ++k) {
        const float want = k <= counts[r][lead] ? -float(s[k]) : float(s[k]);
        ASSERT_EQ(lines[r].leads[k], want) << k;
      }
    }
  }
}

// The same run as sim_lesson_v1_drift.csv: V1 with base-line drift, which
// draws no random numbers. Processed values (1 .. count, at most 229) are
// -(sample + sin((k + 10) pi / 500) 8) with pi in single precision; the
// rest keep the raw sample.
TEST(ToolOutput, DriftIsTheFormulaOnTopOfTheSample) {
  test::TempDir dir;
  test::write_lesson_file();
  const test::ToolRun run = test::run_tool({"simulate", "lesson.dat", "--lead", "2", "--noise", "2", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<SimLine> lines = parse_sim(run.out);
  ASSERT_EQ(lines.size(), 3u);
  const float pi_f = 3.14159274f;
  const int counts[3] = {230, 150, -5};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const std::vector<int16_t> s = test::lesson_samples(r, 1);
    EXPECT_EQ(lines[r].tolead, counts[r]);
    EXPECT_EQ(lines[r].leads[0], 0.0f);
    for (int k = 1; k < 230; ++k) {
      const auto noise = static_cast<float>(std::sin((k + 10) * static_cast<double>(pi_f) / 500.0) * 8.0);
      ASSERT_EQ(lines[r].leads[k], k <= counts[r] ? -(float(s[k]) + noise) : float(s[k])) << k;
    }
  }
  EXPECT_NEAR(lines[1].leads[1], 1.4475, 5e-5);  // -(-2 + 0.5525): the drift at x = 11
}

// The real-recording file is imported by the tool itself.
class ToolRealData : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string hea = std::string(ECG_TEST_DATA) + "/wfdb/s0010_re.hea";
    if (!std::filesystem::exists(hea)) GTEST_SKIP() << "no " << hea;
    const test::ToolRun run = test::run_tool({"import", hea, "-o", "ptb.dat", "--windows", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  test::TempDir dir;
};

TEST_F(ToolRealData, ImportedRecordsMatchExpected) {
  check_outputs({
      {"info_ptb.txt", {"info", "ptb.dat"}},
      {"qrs_ptb_ii.txt", {"qrs", "ptb.dat"}},
      {"qrs_ptb_v4.json", {"qrs", "ptb.dat", "--lead", "3", "--format", "json"}},
      {"sim_ptb_powerline_bandreject.txt",
       {"simulate", "ptb.dat", "--noise", "1", "--filter", "2", "--seed", "1"}},
  });
}

// Root-mean-square distance of two traces, away from the ends.
double distance(const SimLine& a, const SimLine& b) {
  double sum = 0;
  for (int k = 20; k < 210; ++k) sum += std::pow(a.leads[k] - b.leads[k], 2);
  return std::sqrt(sum / 190);
}

TEST_F(ToolRealData, SeededNoiseRepeatsAndTheMatchingFilterRemovesIt) {
  struct Case {
    const char* noise;
    const char* filter;
  };
  // (Base-line drift is left out: over 230 samples it is nearly a ramp, and
  // the circular convolution of the high-pass wraps its end onto its start.)
  for (const Case& c : {Case{"1", "2"}, Case{"0", "1"}}) {
    SCOPED_TRACE(std::string("noise ") + c.noise + ", filter " + c.filter);
    auto sim = [&](const char* noise, const char* filter, const char* seed) {
      const test::ToolRun run = test::run_tool({"simulate", "ptb.dat", "--noise", noise, "--filter", filter, "--seed", seed});
      EXPECT_EQ(run.status, 0) << run.err;
      return run.out;
    };
    const std::string noisy = sim(c.noise, "0", "42");
    EXPECT_EQ(noisy, sim(c.noise, "0", "42"));
    if (std::string(c.noise) != "2") {  // drift draws nothing
      EXPECT_NE(noisy, sim(c.noise, "0", "43"));
    }
    const std::vector<SimLine> clean = parse_sim(sim("4", "0", "42")), n = parse_sim(noisy),
                               clean_f = parse_sim(sim("4", c.filter, "42")), n_f = parse_sim(sim(c.noise, c.filter, "42"));
    ASSERT_EQ(n.size(), 3u);
    ASSERT_EQ(n_f.size(), 3u);
    const double first = distance(n[0], clean[0]);
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      // What the noise adds, before and after the filter made for it.
      const double before = distance(n[r], clean[r]), after = distance(n_f[r], clean_f[r]);
      // With the clock fixed every record is re-seeded with the same S, so
      // each gets the same noise.
      EXPECT_NEAR(before, first, 1e-4);
      EXPECT_GT(before, 1.0);
      EXPECT_LT(after, before * 0.5) << before << " -> " << after;
    }
  }
}

}  // namespace
}  // namespace ecg
