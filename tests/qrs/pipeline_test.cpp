// The QRS pipeline step by step on the program-wide buffer: R peak, the
// derivative's truncation, the negated square, the ring integrator and its
// truncations, the bounded onset and end searches, and the two leftovers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "state/state.h"
#include "dsp/qrs.h"

namespace ecg {
namespace {

// The pipeline works on global state, so it is reset before each test and again afterwards,
// leaving nothing for tests that do not use this fixture.
class QrsPipeline : public ::testing::Test {
 protected:
  void SetUp() override { reset_state(); }
  void TearDown() override { reset_state(); }
};

using Samples = std::vector<std::pair<int, float>>;

void put(const Samples& s) {
  // Only the listed positions are written; all others keep what they held, so callers clear or
  // fill the buffer first.
  for (auto [k, v] : s) leads[k] = v;
}

// The search covers positions 1 to N - 1 and takes a new peak only when its magnitude is strictly
// larger. With nothing above 0, rtime keeps its earlier value while rmax becomes 0.
TEST_F(QrsPipeline, RPeakPicksTheStrictlyLargestMagnitude) {
  struct Case {
    const char* name;
    Samples samples;
    int16_t n, rtime_before;
    int16_t rmax, rtime;
    double rmax_val;
  };
  const std::array<Case, 9> cases{{
      {"negative wins", {{50, 40}, {80, -60}, {90, 59}}, 230, 0, -60, 80, -1.2},
      {"earlier of +50/-50 wins", {{40, 50}, {30, -50}}, 230, 0, -50, 30, -1.0},
      {"equal later value does not win", {{30, 50}, {40, 50}}, 230, 0, 50, 30, 1.0},
      {"all zero, fresh", {}, 230, 0, 0, 0, 0.0},
      {"all zero keeps the earlier R time", {}, 230, 77, 0, 77, 0.0},
      {"position 0 and positions from N on are not looked at", {{0, 99}, {150, 90}, {20, 10}}, 100, 0, 10, 20, 0.2},
      {"-32768 has no 16-bit magnitude above 0", {{10, -32768}, {20, 5}}, 230, 0, 5, 20, 0.1},
      {"a count above 230 is read as 230", {{229, 7}}, 1000, 0, 7, 229, 0.14},
      {"a negative count processes nothing", {{10, 9}}, -5, 3, 0, 3, 0.0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not once per case, so each case has to clear the previous one's
    // samples itself.
    reset_state();
    put(c.samples);
    tolead = c.n;
    rtime = c.rtime_before;
    rmax = 123;  // cleared by every detection
    r_peak();
    EXPECT_EQ(rmax, c.rmax);
    EXPECT_EQ(rtime, c.rtime);
    // One unit of rmax stands for 0.02 in rmax_val, so -60 gives -1.2.
    EXPECT_DOUBLE_EQ(rmax_val, c.rmax_val);
    // Positions are 0.008 apart in rtime_val: position 80 gives 0.64. A kept R time is converted
    // as well, so 77 gives 0.616.
    EXPECT_DOUBLE_EQ(rtime_val, c.rtime * 0.008);
  }
}

// T(x) on both sides of the fast conversion's range and at the wrap of 16
// bits: the same low bits of the value truncated toward zero either way.
TEST(Truncation, LowBitsOfTheValueTowardZeroAtEveryMagnitude) {
  struct Case {
    double x;
    int16_t t16;
    int32_t t32;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {1.99, 1, 1},
      {-1.99, -1, -1},
      {-0.5, 0, 0},
      {32767.9, 32767, 32767},
      {32768.0, -32768, 32768},
      {-32769.5, 32767, -32769},
      {65536.0 + 5.5, 5, 65541},
      {-65536.0 * 3 - 2.25, -2, -196610},
      {0x1p31, 0, std::numeric_limits<int32_t>::min()},
      {0x1p62 - 1024.0, -1024, -1024},      // the last values converted directly
      {-(0x1p62 - 1024.0), 1024, 1024},
      {0x1p62, 0, 0},                        // the first ones worked out by fmod
      {-0x1p62 - 4096.0, -4096, -4096},
      {0x1p62 + 0x1p12 * 3, 12288, 12288},
      {1e300, 0, 0},                         // a multiple of 2^32
      {inf, 0, 0},
      {-inf, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trunc16(c.x), c.t16) << c.x;
    EXPECT_EQ(trunc32(c.x), c.t32) << c.x;
  }
}

// The value at k is (x[k+2] + 2 x[k+1] - 2 x[k-1] - x[k-2]) / 8, cut to a whole number.
TEST_F(QrsPipeline, DiffTruncatesTowardZeroAndClearsTheLastTwo) {
  tolead = 100;
  leads[0] = 5.0f;
  leads[50] = -7.0f;  // alone: d[48..52] = -7/8, -14/8, 0, 14/8, 7/8
  leads[97] = 3.0f;
  leads[98] = 50.0f;
  leads[99] = 60.0f;
  leads[100] = 11.0f;  // position N: untouched
  diff();
  EXPECT_EQ(leads[48], 0.0f);
  EXPECT_EQ(leads[49], -1.0f);  // -1.75 toward zero, not down to -2
  EXPECT_EQ(leads[50], 0.0f);
  EXPECT_EQ(leads[51], 1.0f);
  EXPECT_EQ(leads[52], 0.0f);
  EXPECT_EQ(leads[96], 7.0f);   // (2*3 + 50) / 8
  // The differences must use the original samples even though results go into the same buffer. If
  // position 97 read the 7 already stored at 96, it would give 18 instead of 20.
  EXPECT_EQ(leads[97], 20.0f);  // N - 3 reads up to N - 1: (2*50 + 60) / 8
  EXPECT_EQ(leads[98], 0.0f);
  EXPECT_EQ(leads[99], 0.0f);
  EXPECT_EQ(leads[100], 11.0f);
  EXPECT_EQ(leads[0], 5.0f);

  reset_state();
  tolead = 230;
  for (int k = 0; k < buffer_len; ++k) leads[k] = static_cast<float>(3 * k);
  diff();
  // On this ramp the outer pair differs by 12 and the inner pair by 6, counted twice: (12 + 12) /
  // 8 = 3.
  for (int k = 4; k <= 227; ++k) ASSERT_EQ(leads[k], 3.0f) << k;  // a ramp of 3 per sample
  EXPECT_EQ(leads[228], 0.0f);
  EXPECT_EQ(leads[229], 0.0f);
}

TEST_F(QrsPipeline, TransformNegatesTheSquareInSinglePrecision) {
  tolead = 5;
  leads = {};
  leads[0] = 5.0f;
  leads[1] = 3.0f;
  leads[2] = -4.0f;
  leads[3] = 4097.0f;  // 16785409 is not a float: rounds to 16785408
  leads[4] = 0.0f;
  leads[5] = 6.0f;     // position N: untouched
  transform();
  EXPECT_EQ(leads[0], 5.0f);
  EXPECT_EQ(leads[1], -9.0f);
  EXPECT_EQ(leads[2], -16.0f);
  // Above 2^24 neighbouring floats are 2 apart, so the odd square 16785409 cannot be held.
  EXPECT_EQ(leads[3], -16785408.0f);
  EXPECT_EQ(leads[4], 0.0f);
  EXPECT_EQ(leads[5], 6.0f);
}

// Positions 1 to 21 become 0. From 22 on, each output is a running sum shifted right by 5, which
// rounds down: the new input is added and the one 22 places back is taken off. The first value
// taken off is leads[0], so -64 there adds 64 / 32 = 2 to every output.
TEST_F(QrsPipeline, IntegratorTruncations) {
  struct Case {
    const char* name;
    // With -32 everywhere the sum gains one term per position, from -1 at 22 to -22 at 43, and
    // then stays level because each new term replaces an old one.
    float q;       // value at every position 1..N-1 unless `spikes` say otherwise
    Samples spikes;
    float q0;
    std::vector<std::pair<int, float>> expected;  // position, output
  };
  const std::array<Case, 6> cases{{
      {"-1 per sample rounds down to -1", -1, {}, 0, {{22, -1}, {43, -1}, {59, -1}}},
      {"a window of 22 divided by 32", -32, {}, 0, {{22, -1}, {23, -2}, {43, -22}, {44, -22}, {59, -22}}},
      {"q0 stays in every sum", 0, {}, -64, {{22, 2}, {40, 2}, {59, 2}}},
      {"above 32400 is capped", 0, {}, -32401.0f * 32, {{22, 32400}, {59, 32400}}},
      {"low 16 bits of the shifted sum", 0, {}, -32768.0f * 32, {{22, -32768}, {59, -32768}}},
      {"sum wraps at 32 bits", 0, {{22, -1e9f}, {23, -1e9f}, {24, -1e9f}}, 0,
       {{22, 10672}, {23, 21344}, {24, 32016}, {25, 32016}}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    tolead = 60;
    for (int k = 1; k < 60; ++k) leads[k] = c.q;
    put(c.spikes);
    leads[0] = c.q0;
    // The shifted sum is cut to 16 bits before the cap is applied: 32401 becomes 32400, but 32768
    // turns into -32768 and passes under it. In the last case -1e9 shifted is -31250000, whose low
    // 16 bits read 10672.
    mov_win_int();
    for (auto [k, v] : c.expected) EXPECT_EQ(leads[k], v) << "at " << k;
  }
}

TEST_F(QrsPipeline, RingSlotsAreTheBufferItself) {
  // q[n] = -n; slot 0 is written at n = 22, 44, ... and slot k at 22m + k.
  struct Case {
    int16_t n;
    float slot0, slot5;
  };
  constexpr std::array<Case, 4> cases{{{230, -220, -225}, {60, -44, -49}, {30, -22, -27}, {22, 7, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    reset_state();
    tolead = c.n;
    for (int k = 1; k < buffer_len; ++k) leads[k] = static_cast<float>(-k);
    // A value no input has, so a slot 0 that was never rewritten can be told apart: N = 22 ends
    // before the first write at position 22.
    leads[0] = 7.0f;
    mov_win_int();
    EXPECT_EQ(leads[0], c.slot0);
    EXPECT_EQ(leads[5], c.slot5);  // 0 is the output at 5 when the ring never came round
  }
}

// A search from `from` over the curve put into leads[0], and where it stops.
struct SearchCase {
  const char* name;
  Samples curve;
  int16_t from, found;
};

TEST_F(QrsPipeline, OnsetSearchIsBounded) {
  const std::array<SearchCase, 6> cases{{
      {"first zero backwards", {{10, 0}, {11, -3}, {12, -3}, {13, 4}, {14, -3}, {15, -3}}, 15, 10},
      {"zero at the start", {{15, 0}}, 15, 15},
      {"fractions count as 0", {{14, -0.9f}, {15, -3}}, 15, 14},
      {"stops at 0 however leads[0] reads", {{0, -7}, {1, -7}, {2, -7}, {3, -7}}, 3, 0},
      {"-32768 has magnitude -32768, not above 0", {{9, 0}, {10, -32768}, {11, 5}}, 11, 10},
      {"a start outside 0..229 reads nothing", {}, 300, 300},
  }};
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    leads.fill(-1.0f);
    put(c.curve);
    EXPECT_EQ(qrs_onset(c.from), c.found);
  }
  EXPECT_EQ(qrs_onset(-3), -3);
}

TEST_F(QrsPipeline, EndSearchIsBounded) {
  // Distinct magnitudes everywhere unless a case puts a match.
  const std::array<SearchCase, 7> cases{{
      {"first match forwards", {{55, -9}, {65, 9}, {58, 4}, {68, -4}}, 50, 55},
      {"match at the R peak", {{50, -9}, {60, -9}}, 50, 50},
      {"fractions truncated before comparing", {{70, -0.5f}, {80, 0.7f}}, 60, 70},
      {"no match up to 219 ends at 219", {}, 200, 219},
      {"a match near the end", {{215, 7}, {225, 7}}, 210, 215},
      {"R peak above 219 is its own end", {}, 220, 220},
      {"R peak at 229 is its own end", {}, 229, 229},
  }};
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 0; k < buffer_len; ++k) leads[k] = static_cast<float>(-(k + 1000));
    put(c.curve);
    EXPECT_EQ(qrs_end(c.from), c.found);
  }
  EXPECT_EQ(qrs_end(-3), -3);
  EXPECT_EQ(qrs_end(500), 500);
}

// A beat on a flat line with a slope around 220, the last multiple of 22 below
// 230, so that the integrator leaves a nonzero slot 0 behind.
void load_beat() {
  // This clears leads[0] too, so a test that wants a leftover there has to set it after this call.
  leads = {};
  const std::array<std::pair<int, float>, 9> beat{
      {{96, -4}, {97, -8}, {98, 10}, {99, 40}, {100, 74}, {101, 45}, {102, 5}, {103, -15}, {104, -6}}};
  for (auto [k, v] : beat) leads[k] = v;
  // The slope climbs by 12 from 216 to 72 at 222 and stays there, below the beat's 74, so the R
  // peak remains at 100. At 220 the derivative is (72 + 120 - 72 - 24) / 8 = 12, and its negated
  // square, -144, ends up in slot 0.
  for (int k = 216; k < buffer_len; ++k) leads[k] = static_cast<float>(std::min(12 * (k - 216), 72));
  tolead = 230;
}

TEST_F(QrsPipeline, SecondDetectionDiffersThroughSlotZero) {
  load_beat();
  leads[0] = 0.0f;
  const QrsResult first = qrs_analyse();
  const float slot0 = leads[0];
  EXPECT_NE(slot0, 0.0f);
  EXPECT_EQ(first.rtime, 100);
  EXPECT_EQ(first.rmax, 74);

  load_beat();  // the same record again: leads[0] is not loaded
  // The leftover -144 adds 144 to every sum of the second run, so the curve over the flat line
  // reads 144 / 32, rounded down to 4, instead of 0. That moves the onset while the R peak stays.
  leads[0] = slot0;
  const QrsResult second = qrs_analyse();
  EXPECT_EQ(second.rtime, 100);
  EXPECT_NE(second.tim, first.tim);
  EXPECT_NE(second.width_s, first.width_s);

  // Clears both leftovers, the R time and slot 0, after which the same record must measure as it
  // did the first time.
  forget_detection();
  EXPECT_EQ(rtime, 0);
  EXPECT_EQ(leads[0], 0.0f);
  load_beat();
  const QrsResult fresh = qrs_analyse();
  EXPECT_EQ(fresh.tim, first.tim);
  EXPECT_EQ(fresh.jim, first.jim);
  EXPECT_DOUBLE_EQ(fresh.width_s, first.width_s);
}

TEST_F(QrsPipeline, WholeAnalysisEdgeCases) {
  struct Case {
    const char* name;
    Samples samples;
    int16_t n, rtime_before;
    float leads0;
    int16_t rtime, tim, jim;
  };
  const std::array<Case, 6> cases{{
      {"all zero, fresh", {}, 230, 0, 0, 0, 0, 0},
      {"all zero after an earlier detection", {}, 230, 77, 0, 77, 77, 77},
      {"N <= 22: the curve is 0, onset at the R peak", {{5, 3}, {14, -20}, {15, 40}, {16, 25}}, 22, 0, 0, 15, 15, 15},
      {"N = 0 runs over raw samples and stops at 0", {{1, 4}, {2, 4}, {3, 4}, {13, 4}}, 0, 3, -9, 3, 0, 3},
      {"a leftover R time beyond the buffer is not searched", {}, 0, 500, 0, 500, 500, 500},
      {"a negative leftover R time is not searched", {}, 0, -3, 0, -3, -3, -3},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    put(c.samples);
    tolead = c.n;
    rtime = c.rtime_before;
    // Set after the reset and the samples, so it stands as the leftover slot 0 for this run.
    leads[0] = c.leads0;
    const QrsResult r = qrs_analyse();
    EXPECT_EQ(r.rtime, c.rtime);
    EXPECT_EQ(r.tim, c.tim);
    EXPECT_EQ(r.jim, c.jim);
    // With N = 0 the leftover R time 3 is searched on the raw samples: the onset runs back to 0,
    // the end stays at 3 because positions 3 and 13 both hold 4, and the width is 3 * 0.008 =
    // 0.024.
    EXPECT_DOUBLE_EQ(r.width_s, (c.jim - c.tim) * 0.008);
    EXPECT_DOUBLE_EQ(r.rtime_val, c.rtime * 0.008);
  }
}

TEST_F(QrsPipeline, AnyCountAndLeftoverStayInsideTheBuffer) {
  // Rough noise with a large leftover slot 0: onset and end must land
  // between 0 and the R peak, and between the R peak and max(R peak, 219).
  uint32_t seed = 12345;
  // A fixed seed gives the same whole numbers from -1000 to 1000 on every run, so a failure can be
  // repeated.
  auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>(static_cast<int>((seed >> 16) % 2001) - 1000);
  };
  // The first and last lie just outside the buffer's reach or beyond. They matter when N is 1 or
  // less, because then no sample is looked at and the earlier R time stays.
  constexpr std::array<int16_t, 6> leftovers{-5, 0, 21, 150, 229, 230};
  for (int n = -3; n <= 240; ++n) {
    for (int16_t before : leftovers) {
      SCOPED_TRACE(::testing::Message() << "N " << n << ", R time before " << before);
      for (float& v : leads) v = noise();
      // Written after the noise, which also fills position 0.
      leads[0] = -6.0e8f;
      tolead = static_cast<int16_t>(n);
      rtime = before;
      const QrsResult r = qrs_analyse();
      // Both searches hand back a start outside the buffer unchanged, so onset and end equal the R
      // time.
      if (r.rtime < 0 || r.rtime > 229) {
        EXPECT_EQ(r.tim, r.rtime);
        EXPECT_EQ(r.jim, r.rtime);
        continue;
      }
      EXPECT_GE(r.tim, 0);
      EXPECT_LE(r.tim, r.rtime);
      EXPECT_GE(r.jim, r.rtime);
      // An R peak past 219 is its own end, so 225 allows only 225, while one at 100 allows up to
      // 219.
      EXPECT_LE(r.jim, std::max<int16_t>(r.rtime, 219));
    }
  }
}

// The kernels on arrays are the buffer forms' arithmetic with the leftovers
// passed explicitly: a chain of detections on arrays, the carry handed on,
// gives the bits the buffer forms leave in `leads`, `rtime` and leads[0],
// and touches no buffer. Counts at the edges, a lead with nothing above 0
// (the R time kept), and a leftover R time outside the lead.
TEST_F(QrsPipeline, KernelsOnArraysCarryTheLeftoversExplicitly) {
  struct Lead {
    int count;
    std::vector<std::pair<int, float>> samples;
  };
  const std::array<Lead, 5> leads_in{{
      {230, {{100, 74.0f}, {101, 30.0f}, {99, 20.0f}, {140, -12.0f}}},
      {230, {}},  // nothing above 0: the R time of the lead before stays
      {3, {{1, 5.0f}, {2, -9.0f}}},
      {229, {{30, -200.0f}, {31, 180.0f}, {200, 60.0f}}},
      {1, {{1, 99.0f}}},
  }};
  QrsCarry carry{7, 0.0f};
  rtime = 7;
  leads[0] = 0.0f;
  for (const Lead& l : leads_in) {
    SCOPED_TRACE("count " + std::to_string(l.count));
    Buffer x{};
    for (int k = 1; k < buffer_len; ++k) leads[k] = 0.0f;
    for (auto [k, v] : l.samples) leads[k] = x[k] = v;
    tolead = static_cast<int16_t>(l.count);
    const Buffer before = leads;

    const QrsResult on_array = qrs_analyse_of(l.count, x.data(), carry);
    ASSERT_EQ(leads, before);  // the array form reads no buffer and writes none
    const QrsResult on_buffers = qrs_analyse();
    EXPECT_EQ(on_array.rmax, on_buffers.rmax);
    EXPECT_EQ(on_array.rtime, on_buffers.rtime);
    EXPECT_EQ(on_array.tim, on_buffers.tim);
    EXPECT_EQ(on_array.jim, on_buffers.jim);
    EXPECT_EQ(on_array.width_s, on_buffers.width_s);
    EXPECT_EQ(carry.rtime, rtime);
    for (int k = 1; k < buffer_len; ++k) ASSERT_EQ(x[k], leads[k]) << k;
    EXPECT_EQ(carry.ring0, leads[0]);
    EXPECT_EQ(i, l.count > 1 ? l.count : 1);  // the shared index as the loops leave it
  }
}

}  // namespace
}  // namespace ecg
