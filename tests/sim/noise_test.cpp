// The noise step: exact negation, the deterministic drift, one draw per
// sample for the random kinds (checked against the seeded sequence), and the
// range of indices it touches.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "state/state.h"
#include "platform/system.h"
#include "sim/noise.h"

namespace ecg {
namespace {

constexpr double pi_f = 3.14159274f;
constexpr unsigned seed = 4321;

// The draws the seeded generator gives, and the raw value after them.
std::vector<int> draws(int count, int range, int* next_raw) {
  platform::srand(seed);
  std::vector<int> d(static_cast<std::size_t>(count) + 1);
  for (int k = 1; k <= count; ++k) d[k] = platform::random(range);
  *next_raw = platform::rand();
  return d;
}

int first_raw() {
  platform::srand(seed);
  return platform::rand();
}

class Noise : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    for (int k = 1; k < buffer_len; ++k) leads[k] = static_cast<float>(k % 13) - 6.25f;
    original = leads;
    platform::srand(seed);
  }
  Buffer original{};
};

TEST_F(Noise, NoNoiseNegatesExactlyAndDrawsNothing) {
  for (int16_t code : {4, 5, -1, 1000}) {
    SCOPED_TRACE(code);
    leads = original;
    platform::srand(seed);
    ha = code;
    tolead = 150;
    add_noise();
    for (int k = 1; k <= 150; ++k) EXPECT_EQ(leads[k], -original[k]) << k;  // index tolead too
    for (int k = 151; k < buffer_len; ++k) EXPECT_EQ(leads[k], original[k]) << k;
    EXPECT_EQ(leads[0], 0.0f);
    const int next = platform::rand();
    EXPECT_EQ(next, first_raw());
  }
  leads.fill(0.0f);
  leads[1] = 100.0f;
  tolead = 1;
  ha = 4;
  add_noise();
  EXPECT_EQ(leads[1], -100.0f);
}

TEST_F(Noise, DriftIsTheSameEveryTime) {
  leads.fill(0.0f);
  leads[1] = 100.0f;
  tolead = 230;
  ha = 2;
  add_noise();
  EXPECT_NEAR(leads[1], -100.55248, 4e-6);
  EXPECT_NEAR(leads[229], -7.98, 0.005);
  for (int k = 3; k < buffer_len; ++k) EXPECT_LT(leads[k], leads[k - 1]) << k;  // a steady rise, negated
  const int next = platform::rand();
  EXPECT_EQ(next, first_raw());
}

// One draw per processed sample, in index order, with the noise value formed
// in double and rounded once (for composite after the sum).
TEST_F(Noise, RandomKindsTakeOneDrawPerSample) {
  struct Case {
    int16_t code;
    int range;
    double limit;  // largest noise in sample units
  };
  const std::array<Case, 3> cases = {{{0, 6, 4.76}, {1, 10, 8.56}, {3, 10, 8.56 + 8.0}}};
  for (const Case& c : cases)
    for (int16_t count : {230, 150, 1}) {
      SCOPED_TRACE(::testing::Message() << "ha " << c.code << " tolead " << count);
      const int last = count == 230 ? 229 : count;
      int next_raw = 0;
      const std::vector<int> d = draws(last, c.range, &next_raw);
      leads = original;
      platform::srand(seed);
      ha = c.code;
      tolead = count;
      add_noise();
      double largest = 0.0;
      for (int k = 1; k <= last; ++k) {
        const double x = k + 10;
        double noise = 0.0;
        if (c.code == 0) noise = std::sin(x * ((2.0 * pi_f) * 200.0) / 500.0) * d[k];
        if (c.code == 1) noise = std::sin(x * (2.0 * pi_f) / 5.0) * d[k];
        if (c.code == 3) noise = std::sin(x * pi_f / 500.0) * 8.0 + std::sin(x * (2.0 * pi_f) / 5.0) * d[k];
        const float want = -static_cast<float>(original[k] + static_cast<float>(noise));
        ASSERT_EQ(leads[k], want) << "index " << k << " draw " << d[k];
        largest = std::max(largest, std::fabs(noise));
      }
      EXPECT_LE(largest, c.limit);
      for (int k = last + 1; k < buffer_len; ++k) EXPECT_EQ(leads[k], original[k]) << k;
      EXPECT_EQ(platform::rand(), next_raw) << "draws taken";
    }
}

TEST_F(Noise, NothingForAnEmptyLead) {
  for (int16_t count : {0, -7}) {
    SCOPED_TRACE(count);
    leads = original;
    platform::srand(seed);
    ha = 3;
    tolead = count;
    add_noise();
    for (int k = 0; k < buffer_len; ++k) EXPECT_EQ(leads[k], original[k]);
    const int next = platform::rand();
    EXPECT_EQ(next, first_raw());
  }
}

}  // namespace
}  // namespace ecg
