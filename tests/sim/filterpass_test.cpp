// The filtering pass: which passes run for which codes, the fast path giving
// the literal bits, the mean left by an undesigned filter, the time alignment
// of the re-ordering, and the 1-2-1 smoothing.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "state/state.h"
#include "dsp/filter.h"
#include "platform/system.h"
#include "sim/filterpass.h"
#include "sim/noise.h"
#include "tests/sim/literal_pass.h"
#include "tests/sim/sim_support.h"

namespace ecg {
namespace {

using test::bits;
using test::Bits;

// Every piece of state the pass may touch.
struct Snapshot {
  test::BufferBits buffers;
  int16_t p3, i, tolead;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  return {test::buffer_bits(), p3, i, tolead};
}

const char* const buffer_names[] = {"leads", "xr", "h", "s1", "s2", "s3", "s4", "dc"};

void expect_same(const Snapshot& got, const Snapshot& want) {
  for (int b = 0; b < 8; ++b) EXPECT_EQ(got.buffers[b], want.buffers[b]) << buffer_names[b];
  EXPECT_EQ(got.p3, want.p3);
  EXPECT_EQ(got.i, want.i);
  EXPECT_EQ(got.tolead, want.tolead);
}

// leads[1..229] as a record would load them, leads[0] = 0.
void load(const std::vector<float>& samples) {
  leads[0] = 0.0f;
  for (int k = 1; k < buffer_len; ++k) leads[k] = k < static_cast<int>(samples.size()) ? samples[k] : 0.0f;
}

std::vector<float> ecg_like(int shift = 0) {
  std::vector<float> s(buffer_len);
  for (int n = 0; n < buffer_len; ++n) {
    const int t = (n + shift) % 90;
    s[n] = static_cast<float>(t == 30 ? 60 : t == 31 ? 35 : t == 29 ? 20 : (t > 50 && t < 70) ? 8 : 1);
  }
  return s;
}

class FilterPass : public test::FreshState {};

// Two records in a row on each path, from the same state and seed: every
// buffer, `p3` and `i` must end with the same bits, for every size the pass
// meets, every filter code (undesigned ones carry `h` over) and noise code.
TEST_F(FilterPass, FastPathGivesTheLiteralBits) {
  std::mt19937 gen(99);
  std::uniform_int_distribution<int> sample(-400, 400);
  const int16_t counts[] = {0, 1, 2, 3, 4, 229, 230};
  const int16_t filters[] = {-1, 0, 1, 2, 3, 4, 5, 7};
  const int16_t noises[] = {0, 1, 2, 3, 4, 9};
  for (int16_t count : counts)
    for (int16_t filter : filters)
      for (int16_t noise : noises) {
        SCOPED_TRACE(::testing::Message() << "N " << count << " p3 " << filter << " ha " << noise);
        std::array<std::vector<float>, 2> records;
        for (auto& r : records) {
          r.resize(buffer_len);
          for (float& v : r) v = static_cast<float>(sample(gen));
        }
        const unsigned seed = gen();
        std::array<Snapshot, 2> ends;
        for (const test::PassPath& path : {test::literal_path, test::fast_path}) {
          reset_state();
          ha = noise;
          p3 = filter;
          platform::srand(seed);
          for (const auto& r : records) {
            load(r);
            tolead = count;
            add_noise();
            path.step();
            // The second record follows a design of another kind.
            if (filter >= 5) {
              path.pass(low_pass);
            }
          }
          ends[path.step == test::fast_path.step] = snapshot();
        }
        expect_same(ends[1], ends[0]);
      }
}

TEST_F(FilterPass, StepRunsTheRightPasses) {
  struct Case {
    int16_t p3, ha;
    std::vector<int> passes;
    int16_t p3_after;
  };
  const std::array<Case, 9> cases = {{
      {4, 3, {band_reject, high_pass}, 2},
      {4, 1, {band_reject}, 2},
      {1, 3, {low_pass, high_pass}, 1},
      {2, 0, {band_reject}, 2},
      {3, 2, {high_pass}, 3},
      {5, 3, {5, high_pass}, 5},
      {0, 3, {}, 0},
      {-2, 1, {}, -2},
      {0, 4, {}, 0},
  }};
  std::vector<float> signal = ecg_like();
  for (std::size_t k = 0; k < signal.size(); ++k) signal[k] += 0.37f * static_cast<float>(k % 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "p3 " << c.p3 << " ha " << c.ha);
    reset_state();
    load(signal);
    tolead = 230;
    ha = c.ha;
    p3 = c.p3;
    filter_step();
    const Snapshot got = snapshot();
    EXPECT_EQ(p3, c.p3_after);

    reset_state();
    load(signal);
    tolead = 230;
    ha = c.ha;
    p3 = c.p3_after;
    for (int pass : c.passes) filter_pass(pass);
    if (!c.passes.empty()) smooth();
    expect_same(got, snapshot());

    for (int k = 1; k < 230; ++k) {
      if (c.passes.empty()) {
        EXPECT_EQ(leads[k], signal[k]) << k;  // untouched, fractions and all
      } else {
        EXPECT_EQ(leads[k], static_cast<float>(static_cast<int>(leads[k]))) << k;  // whole units
      }
    }
  }
}

// With nothing designed yet `h` is zero: only bin 0 survives the product, so
// the signal becomes its mean K, smoothed to K/4, 3K/4, K, K, ...
TEST_F(FilterPass, UndesignedFilterLeavesTheMean) {
  for (float offset : {37.3f, -37.3f}) {
    SCOPED_TRACE(offset);
    reset_state();
    std::vector<float> signal(buffer_len);
    double sum = 0.0;
    for (int k = 1; k < buffer_len; ++k) {
      signal[k] = offset + static_cast<float>((k % 11) - 5);
      sum += signal[k];
    }
    load(signal);
    tolead = 230;
    ha = 4;
    p3 = 5;
    filter_step();
    const auto big_k = static_cast<int16_t>(sum / 230);  // leads[0] = 0 is part of the mean
    EXPECT_EQ(leads[1], static_cast<float>(big_k / 4));
    EXPECT_EQ(leads[2], static_cast<float>(3 * big_k / 4));
    for (int k = 3; k < 230; ++k) EXPECT_EQ(leads[k], static_cast<float>(big_k)) << k;
    EXPECT_EQ(p3, 5);
  }

  // On a later record `h` still holds the last design: code 5 acts as it.
  reset_state();
  tolead = 230;
  load(ecg_like(3));
  filter_pass(low_pass);
  load(ecg_like(40));
  p3 = 5;
  filter_step();
  const Bits carried = bits(leads);
  reset_state();
  tolead = 230;
  load(ecg_like(40));
  p3 = low_pass;
  filter_step();
  EXPECT_EQ(carried, bits(leads));
}

// Before the smoothing, a peak keeps its place for an even count; for an odd
// count the re-ordering reads one element low in the second half.
TEST_F(FilterPass, ReorderingKeepsTimeAlignment) {
  struct Case {
    int16_t count;
    int peak_in, peak_out;
  };
  const std::array<Case, 4> cases = {{{230, 138, 138}, {230, 60, 60}, {229, 138, 136}, {229, 60, 59}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "N " << c.count << " peak " << c.peak_in);
    reset_state();
    std::vector<float> signal(buffer_len, 0.0f);
    signal[c.peak_in] = 100.0f;
    load(signal);
    tolead = c.count;
    filter_pass(low_pass);
    int best = 1;
    for (int k = 1; k < c.count; ++k)
      if (leads[k] > leads[best]) best = k;
    EXPECT_EQ(best, c.peak_out);
    EXPECT_EQ(leads[0], 0.0f);
  }
}

TEST_F(FilterPass, PassesStayInsideTheCount) {
  for (int16_t count : {0, -3, 1, 2, 3, 229, 230}) {
    SCOPED_TRACE(count);
    for (const test::PassPath& path : {test::fast_path, test::literal_path}) {
      for (Buffer* b : {&leads, &xr, &h, &s1, &s2, &s3, &s4, &dc}) b->fill(-9.5f);
      tolead = count;
      ha = 3;
      p3 = 4;
      path.step();
      const int used = count < 0 ? 0 : count;
      for (int k = used; k < buffer_len; ++k)
        for (const Buffer* b : {&leads, &xr, &h, &s1, &s2, &s3, &s4, &dc}) ASSERT_EQ((*b)[k], -9.5f) << k;
      if (used <= 1) {
        for (int k = 1; k < buffer_len; ++k) EXPECT_EQ(leads[k], -9.5f);
      }
    }
  }
}

TEST_F(FilterPass, SmoothingIsOneTwoOneOverTruncatedValues) {
  struct Case {
    std::vector<float> in;
    std::vector<float> out;
  };
  const std::array<Case, 4> cases = {{
      {{8, 8, 8, 8}, {2, 6, 8, 8}},
      {{7.9f, -7.9f, 0}, {1, 1, -1}},  // 7, -7 after truncation
      {{-1, -1, -1}, {0, 0, -1}},      // -1/4 and -3/4 truncate to 0
      {{30000, 30000}, {7500, 6116}},  // 16-bit sums wrap: 90000 reads as 24464
  }};
  for (const Case& c : cases) {
    reset_state();
    for (std::size_t k = 0; k < c.in.size(); ++k) leads[k + 1] = c.in[k];
    leads[c.in.size() + 1] = 99.5f;
    tolead = static_cast<int16_t>(c.in.size() + 1);
    smooth();
    for (std::size_t k = 0; k < c.out.size(); ++k) EXPECT_EQ(leads[k + 1], c.out[k]) << "index " << k + 1;
    EXPECT_EQ(leads[c.in.size() + 1], 99.5f);  // index tolead is left alone
    EXPECT_EQ(leads[0], 0.0f);
  }
}

}  // namespace
}  // namespace ecg
