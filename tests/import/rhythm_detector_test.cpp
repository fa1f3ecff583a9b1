// The rhythm view's Pan-Tompkins detector graded as beat-by-beat comparison
// grades a QRS detector: every reference beat of record 100 matched with a
// detection within 150 ms, on the MLII lead the importer makes at 125 Hz and
// joins end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "lab/rhythm.h"
#include "tests/import/synth.h"
#include "tools/import/annotations.h"
#include "tools/import/import.h"

namespace ecg::import {
namespace {

namespace fs = std::filesystem;

struct Grade {
  int64_t matched = 0, references = 0, detections = 0;
  double sensitivity() const { return static_cast<double>(matched) / static_cast<double>(references); }
  double predictivity() const { return static_cast<double>(matched) / static_cast<double>(detections); }
};

// Both lists in order, seconds; each reference takes the nearest unused
// detection within `window_s`.
Grade grade(const std::vector<double>& reference, const std::vector<double>& detected, double window_s) {
  Grade g;
  g.references = static_cast<int64_t>(reference.size());
  g.detections = static_cast<int64_t>(detected.size());
  std::size_t next = 0;
  for (double r : reference) {
    while (next < detected.size() && detected[next] < r - window_s) ++next;
    if (next < detected.size() && std::fabs(detected[next] - r) <= window_s) {
      // A later detection nearer to this beat than to the next one is its.
      std::size_t best = next;
      if (next + 1 < detected.size() && std::fabs(detected[next + 1] - r) < std::fabs(detected[next] - r)) best = next + 1;
      ++g.matched;
      next = best + 1;
    }
  }
  return g;
}

TEST(RhythmDetector, GradesOnRecord100) {
  const std::string hea = test::shared_wfdb + "100.hea", atr = test::shared_wfdb + "100.atr";
  if (!fs::exists(hea) || !fs::exists(atr)) GTEST_SKIP() << test::shared_wfdb << " holds no record 100 (100.hea, 100.atr)";
  Options o;
  o.input = hea;
  o.output = "unused.dat";
  auto im = import_recording(o);
  ASSERT_TRUE(im) << im.error().message;
  ASSERT_EQ(im->labels[0], "MLII");
  auto notes = wfdb::read_annotations(atr);
  ASSERT_TRUE(notes) << notes.error().message;

  const lab::RhythmStrip strip = lab::join_records(im->records, 1);
  EXPECT_EQ(strip.gaps(), 0);
  const double end_s = strip.seconds();
  std::vector<double> reference;
  for (const wfdb::Annotation& a : *notes) {
    const double t = static_cast<double>(a.sample) / 360.0;
    if (wfdb::is_beat(a.code) && t < end_s) reference.push_back(t);
  }
  ASSERT_GT(reference.size(), 2000u);
  const Grade g = grade(reference, lab::pan_tompkins(strip.mv), 0.150);
  EXPECT_GE(g.sensitivity(), 0.995) << g.matched << " of " << g.references << " beats found";
  EXPECT_GE(g.predictivity(), 0.995) << g.matched << " of " << g.detections << " detections are beats";
}

// The grading itself: a missed beat, an extra detection and one too late
// each count against it.
TEST(RhythmDetector, GradingCountsMissesAndExtras) {
  const std::vector<double> reference = {1.0, 2.0, 3.0, 4.0};
  const Grade g = grade(reference, {1.05, 2.5, 3.0, 3.1, 4.2}, 0.150);
  EXPECT_EQ(g.matched, 2);  // 1.05 and 3.0; 2.5 and 4.2 too far, 3.1 a second one
  EXPECT_EQ(g.references, 4);
  EXPECT_EQ(g.detections, 5);
}

}  // namespace
}  // namespace ecg::import
