// The pipeline against figures computed independently by
// tests/data/make_qrs_reference.py (exact integer arithmetic in Python):
// R peak, the whole integrated curve, onset, end and width per case.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "state/state.h"
#include "dsp/qrs.h"

namespace ecg {
namespace {

// Replays reference cases from a text file through qrs_analyse and compares the outcome with the
// stored figures. Each case is loaded whole before the test starts; the test then resets the
// shared state, fills leads, tolead and rtime, and makes one call. The figures are checked twice,
// in the returned result and in the globals, and leads is read again afterwards because the
// analysis leaves its curve there in place of the input.
struct ReferenceCase {
  std::string name;
  int n = 0;
  int rtime_before = 0;
  std::vector<double> in, curve;
  int rmax = 0, rtime = 0, tim = 0, jim = 0;
  double width_s = 0.0;
};

// Extraction stops at the end of the line or at the first token that is not a number, so a damaged
// line gives a short vector, which the size checks in the test catch.
std::vector<double> read_values(std::istringstream& line) {
  std::vector<double> v;
  double x;
  while (line >> x) v.push_back(x);
  return v;
}

std::vector<ReferenceCase> load_cases() {
  std::ifstream in(std::string(ECG_TEST_DATA) + "/qrs_reference.txt");
  std::vector<ReferenceCase> cases;
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream line(text);
    std::string tag;
    line >> tag;
    if (tag == "case") {
      cases.emplace_back();
      line >> cases.back().name >> cases.back().n >> cases.back().rtime_before;
    } else if (cases.empty() || tag.empty() || tag[0] == '#') {
      // This branch must stay ahead of the data tags: it drops data lines that come before the
      // first case, where cases.back() would be undefined.
      continue;
    } else if (tag == "in") {
      cases.back().in = read_values(line);
    } else if (tag == "curve") {
      cases.back().curve = read_values(line);
    } else if (tag == "out") {
      ReferenceCase& c = cases.back();
      line >> c.rmax >> c.rtime >> c.tim >> c.jim >> c.width_s;
    }
  }
  return cases;
}

TEST(QrsReference, MatchesIndependentFigures) {
  const std::vector<ReferenceCase> cases = load_cases();
  ASSERT_FALSE(cases.empty()) << "tests/data/qrs_reference.txt missing or empty";
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.in.size(), leads.size());
    ASSERT_EQ(c.curve.size(), leads.size());
    // The reset has to come first, since the lines after it set the inputs of this case.
    reset_state();
    for (std::size_t k = 0; k < leads.size(); ++k) leads[k] = static_cast<float>(c.in[k]);
    tolead = static_cast<int16_t>(c.n);
    rtime = static_cast<int16_t>(c.rtime_before);

    const QrsResult r = qrs_analyse();
    EXPECT_EQ(r.rmax, c.rmax);
    EXPECT_EQ(r.rtime, c.rtime);
    EXPECT_EQ(rmax, c.rmax);
    EXPECT_EQ(rtime, c.rtime);
    EXPECT_EQ(r.tim, c.tim);
    EXPECT_EQ(r.jim, c.jim);
    EXPECT_DOUBLE_EQ(r.width_s, c.width_s);
    EXPECT_DOUBLE_EQ(rmax_val, c.rmax * 0.02);
    EXPECT_DOUBLE_EQ(rtime_val, c.rtime * 0.008);
    for (std::size_t k = 0; k < leads.size(); ++k)
      ASSERT_EQ(leads[k], static_cast<float>(c.curve[k])) << "curve differs at " << k;
  }
}

}  // namespace
}  // namespace ecg
