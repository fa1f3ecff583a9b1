// The preset table and its shapes: names that fit the record, QRS waves
// that lie inside the QRS they are said to span, and the leads' polarity.
#include "tools/synth/presets.h"

#include <gtest/gtest.h>

#include <set>

namespace ecg::synth {
namespace {

TEST(Presets, EveryPresetIsCompleteAndFitsTheRecord) {
  std::set<std::string> keys;
  for (const Preset& p : presets()) {
    SCOPED_TRACE(p.key);
    // insert() returns false in second when the key is already in the set.
    EXPECT_TRUE(keys.insert(p.key).second) << "keys are unique";
    EXPECT_FALSE(p.name.empty());
    EXPECT_LE(p.name.size(), 29u) << "a record name holds 29 characters";
    EXPECT_TRUE(p.sex == 'M' || p.sex == 'F');
    EXPECT_TRUE(p.age > 0 && p.age <= 150);
    EXPECT_TRUE(p.normal && p.ventricular);
    EXPECT_GE(p.qrs_width_s, min_qrs_width_s);
    EXPECT_LE(p.qrs_width_s, max_qrs_width_s);
    // Addresses are compared, not contents: find_preset() must point into the same lasting table
    // that presets() returns.
    EXPECT_EQ(find_preset(p.key), &p);
  }
  for (const char* k : {"normal", "brady", "tachy", "wide_qrs", "pvc", "afib", "st_elevation", "low_voltage"})
    EXPECT_NE(find_preset(k), nullptr) << k;
  EXPECT_EQ(find_preset("list"), nullptr);
}

TEST(Presets, QrsWavesLieInsideTheQrsWidthAndEachLeadHasAnR) {
  struct Named {
    const char* name;
    BeatShape shape;
  };
  for (const Named& n : {Named{"sinus", sinus_shape(0.08)}, Named{"no P", no_p_shape(0.08)},
                         Named{"bundle branch", bundle_branch_shape(0.14)}, Named{"ST", st_elevation_shape(0.08)},
                         Named{"ventricular", ventricular_shape()}}) {
    for (int l = 0; l < lead_count; ++l) {
      SCOPED_TRACE(testing::Message() << n.name << " lead " << l);
      bool has_r = false;
      for (const Wave& w : n.shape.leads[static_cast<std::size_t>(l)].qrs) {
        // A wave of height 0 is an unused place in the array and has no position to check.
        if (w.mv == 0) continue;
        // Position and sd are fractions of the QRS width, measured from its middle, so the QRS
        // runs from -0.5 to 0.5. A wave at 0.3 with sd 0.1 just reaches the edge, and 1e-12
        // forgives the rounding there.
        EXPECT_LE(w.at + 2 * w.sd, 0.5 + 1e-12);
        EXPECT_GE(w.at - 2 * w.sd, -0.5 - 1e-12);
        has_r = has_r || w.mv > 0;
      }
      EXPECT_TRUE(has_r) << "the truth's R is the lead's tallest positive QRS wave";
    }
  }
  // The standard chest-lead picture: V1 mostly negative, V4 the tallest R.
  const BeatShape s = sinus_shape(0.08);
  // A Gaussian's area is mv * sd times a constant. The constant is left out, since only the sign
  // counts.
  double v1_area = 0;
  for (const Wave& w : s.leads[1].qrs) v1_area += w.mv * w.sd;
  EXPECT_LT(v1_area, 0);
  double tallest = 0;
  int at = -1;
  for (int l = 0; l < lead_count; ++l)
    for (const Wave& w : s.leads[static_cast<std::size_t>(l)].qrs)
      if (w.mv > tallest) tallest = w.mv, at = l;
  // Index 2 is V4, in the order II, V1, V4, V6.
  EXPECT_EQ(at, 2);
  EXPECT_EQ(ventricular_shape().leads[0].p.mv, 0) << "no P wave before a ventricular beat";
  // The loop binds to a member of the temporary shape, which keeps the whole shape alive until the
  // loop ends.
  for (const LeadShape& l : no_p_shape(0.08).leads) EXPECT_EQ(l.p.mv, 0);
}

}  // namespace
}  // namespace ecg::synth
