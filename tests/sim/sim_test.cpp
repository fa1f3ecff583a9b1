// The simulation run on the headless backend: records handled in turn on one
// grid, what the run leaves in the state, the plot's scale and grid pattern,
// and golden screens of traces with each kind of noise and each filter.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "state/state.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "sim/sim.h"
#include "tests/sim/sim_support.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

using test::pixel;

constexpr int yellow = 14, green = 2, light_blue = 9;

// An ECG-like beat every 90 samples around `offset` (record units, positive
// up on the screen): P wave, QRS spike, T wave.
std::vector<int16_t> beats(int offset, int height = 40, int shift = 0) {
  std::vector<int16_t> s(230);
  for (int n = 0; n < 230; ++n) {
    const double t = (n + shift) % 90;
    const double v = 0.12 * height * std::exp(-(t - 15) * (t - 15) / 12.0) +
                     height * std::exp(-(t - 30) * (t - 30) / 1.5) - 0.25 * height * std::exp(-(t - 33) * (t - 33) / 1.0) +
                     0.3 * height * std::exp(-(t - 60) * (t - 60) / 40.0);
    s[n] = static_cast<int16_t>(std::lround(offset + v));
  }
  return s;
}

class Simulation : public test::ScreenTest {
 protected:
  // One run, after which the generator is seeded as the run left it.
  void simulate(int16_t noise, int16_t filter) {
    ha = noise;
    p3 = filter;
    sim_ecg();
  }
};

int count_colour(int c, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += pixel(x, y) == c;
  return n;
}

TEST_F(Simulation, HandlesEveryCompleteRecordInTurn) {
  std::vector<int16_t> first(230, 10), second(230, -20);
  second[5] = 33;
  test::write_records(working_file, {test::make_record("a", first, 200), test::make_record("b", second, 120)}, 100);
  h.fill(3.0f);
  std::vector<int> seen;
  std::vector<int16_t> counts;
  sim_run([&](int index) {
    seen.push_back(index);
    counts.push_back(tolead);
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));  // the 100-byte tail is not a record
  EXPECT_EQ(counts, (std::vector<int16_t>{200, 120}));
  EXPECT_EQ(tolead, 120);
  EXPECT_EQ(leads[0], 0.0f);
  EXPECT_EQ(leads[5], -33.0f);
  for (int k = 1; k <= 120; ++k) {
    if (k != 5) {
      EXPECT_EQ(leads[k], 20.0f) << k;
    }
  }
  for (int k = 121; k < 230; ++k) EXPECT_EQ(leads[k], -20.0f) << k;  // loaded, not processed
  for (float v : h) EXPECT_EQ(v, 0.0f);  // cleared once per run
  EXPECT_EQ(t, 1);
}

TEST_F(Simulation, MissingFileClearsBuffersAndRedrawsOnlyThePanel) {
  for (Buffer* b : {&leads, &xr, &h, &s1, &s2, &s3, &s4, &dc}) b->fill(5.0f);
  tolead = 77;
  platform::setfillstyle(1, 3);
  platform::bar3d(176, 1, 638, 399, 0, 0);
  bool called = false;
  sim_run([&](int) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(tolead, 77);
  for (const Buffer* b : {&leads, &xr, &h, &s1, &s2, &s3, &s4, &dc})
    for (float v : *b) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(count_colour(3, 177, 2, 637, 398), 461 * 397);  // the plot area is left alone
  EXPECT_GT(count_colour(1, 1, 1, 174, 478), 0);            // the panel is drawn
  EXPECT_EQ(t, 1);
}

TEST_F(Simulation, LeavesSettingsAndGeneratorForTheNextRun) {
  test::write_records(working_file, {test::make_record("a", beats(0), 230)});
  simulate(1, 4);
  EXPECT_EQ(p3, 2);  // 4 is rewritten and stays so
  EXPECT_EQ(ha, 1);
  platform::srand(1000);
  const int expected = platform::rand();
  simulate(1, 4);
  EXPECT_EQ(platform::rand(), expected);  // re-seeded from the clock after the record
  for (int k = 1; k < 230; ++k) EXPECT_EQ(leads[k], std::trunc(leads[k])) << k;
}

TEST_F(Simulation, LeadCodesPickTheirLead) {
  struct Case {
    int16_t leadz;
    float want;  // leads[1]
  };
  ecg rec = test::make_record("leads", std::vector<int16_t>(230, 0), 10);
  rec.l2.samples[1] = 1;
  rec.v1.samples[1] = 2;
  rec.v4.samples[1] = 3;
  rec.v6.samples[1] = 4;
  test::write_records(working_file, {rec});
  for (const Case c : {Case{1, -1}, Case{2, -2}, Case{3, -3}, Case{4, -4}, Case{0, -4}, Case{7, -4}, Case{-1, -4}}) {
    SCOPED_TRACE(c.leadz);
    leadz = c.leadz;
    simulate(4, 0);
    EXPECT_EQ(leads[1], c.want);
  }
}

TEST_F(Simulation, TraceScaleAndGridPattern) {
  std::vector<int16_t> s(230, 0);
  s[50] = 99;     // row 2
  s[100] = -120;  // row 440, in the strip below the plot
  s[150] = 101;   // above the screen: cut at the top
  test::write_records(working_file, {test::make_record("scale", s, 230)});
  simulate(4, 0);
  EXPECT_EQ(pixel(275, 2), yellow);
  EXPECT_EQ(pixel(375, 440), yellow);
  EXPECT_EQ(pixel(474, 101), yellow);  // the rising segment into index 150, seen on its way up
  EXPECT_EQ(pixel(633, 200), yellow);  // index 229 ends the trace
  EXPECT_EQ(count_colour(yellow, 634, 0, 639, 479), 0);
  EXPECT_EQ(pixel(175, 200), green);  // the frame over the first point

  // Grid on a record with no samples: nothing yellow at all.
  test::write_records(working_file, {test::make_record("empty", s, 0)});
  platform::initgraph(nullptr, nullptr, "");
  simulate(4, 0);
  EXPECT_EQ(count_colour(yellow, 176, 0, 639, 479), 0);
  struct Dot {
    int x, y, colour;
  };
  const std::array<Dot, 14> dots = {{
      {185, 1, light_blue}, {185, 2, 0}, {185, 4, light_blue}, {185, 397, light_blue}, {185, 398, 0},
      {176, 10, light_blue}, {177, 10, 0}, {179, 10, light_blue}, {638, 390, light_blue}, {637, 390, 0},
      {300, 50, light_blue}, {225, 300, light_blue},  // major lines are solid
      {300, 400, green}, {639, 390, green},           // the frame over the grid's edges
  }};
  for (const Dot& d : dots) EXPECT_EQ(pixel(d.x, d.y), d.colour) << d.x << ", " << d.y;
}

// Golden screens. Each scene runs one or more simulations over one screen;
// traces of separate runs are kept apart by their baselines.
struct Scene {
  const char* name;
  void (*run)(Simulation&);
};

class SimulationScreens : public Simulation {
 public:
  void run_at(int offset, int16_t noise, int16_t filter, int shift = 0) {
    test::write_records(working_file, {test::make_record("scene", beats(offset, 40, shift), 230)});
    platform::srand(77);
    simulate(noise, filter);
  }
};

TEST_F(SimulationScreens, MatchGoldenImages) {
  const std::array<Scene, 3> scenes = {{
      // Three records on one grid, no noise, no filter: one cut at the top,
      // one reaching into the strip.
      {"sim_three_records",
       [](Simulation&) {
         std::vector<int16_t> tall = beats(20, 81), low = beats(-60, 40, 30), mid = beats(-10, 30, 60);
         low[120] = -120;
         test::write_records(working_file, {test::make_record("1", tall, 230), test::make_record("2", low, 230),
                                            test::make_record("3", mid, 180)});
         sim_ecg();
       }},
      // Muscle, power line, drift and composite noise, top to bottom.
      {"sim_noise",
       [](Simulation& s) {
         auto& self = static_cast<SimulationScreens&>(s);
         self.run_at(70, 0, 0);
         self.run_at(25, 1, 0);
         self.run_at(-30, 2, 0);
         self.run_at(-80, 3, 0);
       }},
      // Low-pass on muscle noise, band-reject on power line, high-pass on
      // drift, filter 4 on composite noise, and filter 5 (the mean).
      {"sim_filters",
       [](Simulation& s) {
         auto& self = static_cast<SimulationScreens&>(s);
         self.run_at(75, 0, 1);
         self.run_at(38, 1, 2);
         self.run_at(0, 2, 3);
         self.run_at(-45, 3, 4);
         self.run_at(-85, 4, 5);
       }},
  }};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    platform::initgraph(nullptr, nullptr, "");
    reset_state();
    scene.run(*this);
    EXPECT_TRUE(test::matches_golden(scene.name));
  }
}

}  // namespace
}  // namespace ecg
