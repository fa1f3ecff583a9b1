// The transform pair: the worked examples, its orientation, the counts at the
// edges, and the fast forms giving the literal forms' bits for every size.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>

#include "state/state.h"
#include "dsp/dft.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

using test::bits;
using test::Bits;

class Transform : public test::FreshState {};

TEST_F(Transform, FourPointExample) {
  tolead = 4;
  xr[0] = 1, xr[1] = 2, xr[2] = 3, xr[3] = 4;
  dft();
  const float re[] = {10, -2, -2, -2}, im[] = {0, 2, 0, -2};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(s1[k], re[k], 1e-5) << k;
    EXPECT_NEAR(s2[k], im[k], 1e-5) << k;
  }
  idft();
  const float back[] = {1, 4, 3, 2};  // circularly reversed
  for (int n = 0; n < 4; ++n) EXPECT_NEAR(dc[n], back[n], 1e-5) << n;
}

TEST_F(Transform, OnePoint) {
  tolead = 1;
  xr[0] = -3.25f;
  dft();
  EXPECT_EQ(s1[0], -3.25f);
  EXPECT_EQ(s2[0], 0.0f);
  idft();
  EXPECT_EQ(dc[0], -3.25f);
}

TEST_F(Transform, ConstantHasOnlyBinZero) {
  tolead = 230;
  xr.fill(1.5f);
  dft();
  EXPECT_NEAR(s1[0], 345.0, 1e-3);
  for (int k = 1; k < 230; ++k) {
    EXPECT_NEAR(s1[k], 0.0, 2e-3) << k;
    EXPECT_NEAR(s2[k], 0.0, 2e-3) << k;
  }
}

TEST_F(Transform, RoundTripReversesCircularly) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> dist(-150.0f, 150.0f);
  for (int16_t n_len : {2, 3, 17, 229, 230}) {
    SCOPED_TRACE(n_len);
    tolead = n_len;
    for (float& v : xr) v = dist(gen);
    dft();
    idft();
    EXPECT_NEAR(dc[0], xr[0], 1e-2);
    for (int n = 1; n < n_len; ++n) EXPECT_NEAR(dc[n], xr[n_len - n], 1e-2) << n;
  }
}

TEST_F(Transform, TouchesOnlyTheFirstNElements) {
  struct Case {
    int16_t count;
    int used;
  };
  for (const Case c : {Case{0, 0}, Case{-4, 0}, Case{1, 1}, Case{229, 229}, Case{230, 230}, Case{1000, 230}}) {
    SCOPED_TRACE(c.count);
    for (auto* b : {&xr, &s1, &s2, &dc}) b->fill(7.0f);
    tolead = c.count;
    dft();
    idft();
    for (int k = c.used; k < 230; ++k) {
      EXPECT_EQ(s1[k], 7.0f) << k;
      EXPECT_EQ(s2[k], 7.0f) << k;
      EXPECT_EQ(dc[k], 7.0f) << k;
    }
    if (c.used > 0) {
      EXPECT_NEAR(s1[0], 7.0 * c.used, 1e-2);
    }
  }
}

// Each kernel, chosen by name, against the literal forms; a kernel this
// processor cannot run is skipped, saying so, and the dispatch keeps its
// choice.
class KernelBits : public test::FreshState, public ::testing::WithParamInterface<Kernel> {
 protected:
  void SetUp() override {
    test::FreshState::SetUp();
    if (!kernel_runs_here(GetParam())) {
      EXPECT_FALSE(use_kernel(GetParam()));
      GTEST_SKIP() << "this processor cannot run the " << name(GetParam()) << " kernel";
    }
    ASSERT_TRUE(use_kernel(GetParam()));
  }
  void TearDown() override { use_kernel(Kernel::best); }

 public:
  static const char* name(Kernel k) {
    switch (k) {
      case Kernel::best: return "best";
      case Kernel::avx512: return "avx512";
      case Kernel::avx2: return "avx2";
      case Kernel::lanes128: return "lanes128";
      case Kernel::portable: return "portable";
    }
    return "?";
  }
};

// Every size the pass can meet, with values of every magnitude and both
// zeros.
TEST_P(KernelBits, GiveTheLiteralBitsForEverySize) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> wide(-40000.0f, 40000.0f);
  std::uniform_real_distribution<float> narrow(-1.0f, 1.0f);
  for (int n_len = 0; n_len <= 231; ++n_len) {
    SCOPED_TRACE(::testing::Message() << "N " << n_len);
    tolead = static_cast<int16_t>(n_len);
    for (int k = 0; k < 230; ++k) {
      const int pick = static_cast<int>(gen() % 8);
      xr[k] = pick == 0 ? 0.0f : pick == 1 ? -0.0f : pick < 5 ? wide(gen) : narrow(gen) * 1e-3f;
      s1[k] = pick == 1 ? -0.0f : wide(gen);
      s2[k] = narrow(gen);
    }
    const Buffer in_re = s1, in_im = s2;

    dft_literal();
    const Bits re = bits(s1), im = bits(s2);
    s1 = in_re, s2 = in_im;
    dc.fill(3.0f);
    idft_literal();
    const Bits back = bits(dc);

    s1 = in_re, s2 = in_im;
    dft();
    EXPECT_EQ(bits(s1), re);
    EXPECT_EQ(bits(s2), im);

    // Twice: the wide inverses sweep their outputs one way, then the other.
    for (int sweep = 0; sweep < 2; ++sweep) {
      s1 = in_re, s2 = in_im;
      dc.fill(3.0f);
      idft();
      EXPECT_EQ(bits(dc), back) << "sweep " << sweep;
    }
  }
}

// The forward's fast rounding holds only while every sum stays in float's
// normal range; inputs that leave it, or come near it, still give the
// literal bits. The filter designs start with a value near 1e-20, which
// meets only the first term's cosine of 1.
TEST_P(KernelBits, ForwardGivesTheLiteralBitsAtTheEdgesOfFloatRange) {
  struct Case {
    const char* what;
    float first;    // x[0]
    float scale;    // of the other values, drawn from +-300
    float seventh;  // if not 0, x[n] for n = 7, 14, ...
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"a design's tiny first value", 2.25784e-20f, 1.0f, 0.0f},
      {"subnormal values", 0.0f, 1e-43f, 0.0f},
      {"values whose products are subnormal", 0.0f, 1e-35f, 0.0f},
      {"values at the least normal float", 1.1754944e-38f, 1e-38f, 0.0f},
      {"values near float's largest", 0.0f, 1.0f, 3e38f},
      {"a value past the fast range", 0.0f, 1.0f, 0x1p101f},
      {"infinity", 0.0f, 1.0f, inf},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f},
  };
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> value(-300.0f, 300.0f);
  for (const Case& c : cases)
    for (int n_len : {230, 97, 49, 48, 24}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", N " << n_len);
      tolead = static_cast<int16_t>(n_len);
      for (int n = 0; n < n_len; ++n)
        xr[n] = n == 0 ? c.first : n % 7 == 0 && c.seventh != 0.0f ? c.seventh : value(gen) * c.scale;
      const Buffer x = xr;
      s1.fill(0.0f), s2.fill(0.0f);
      dft_literal();
      const Bits re = bits(s1), im = bits(s2);
      xr = x;
      s1.fill(0.0f), s2.fill(0.0f);
      dft();
      EXPECT_EQ(bits(s1), re);
      EXPECT_EQ(bits(s2), im);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelBits,
                         ::testing::Values(Kernel::best, Kernel::avx512, Kernel::avx2, Kernel::lanes128,
                                           Kernel::portable),
                         [](const ::testing::TestParamInfo<Kernel>& p) { return KernelBits::name(p.param); });

// The forms on the caller's arrays give the bits of the forms on the
// buffers, and touch none of the buffers.
TEST_F(Transform, FormsOnCallerArraysGiveTheSameBits) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> value(-200.0f, 200.0f);
  for (const int n_len : {0, 1, 7, 64, 229, 230}) {
    SCOPED_TRACE(n_len);
    reset_state();
    Buffer x{}, re{}, im{}, out{};
    for (int n = 0; n < n_len; ++n) x[n] = value(gen);
    tolead = static_cast<int16_t>(n_len);
    xr = x;
    const Bits untouched = bits(dc);
    dft_of(n_len, x.data(), re.data(), im.data());
    idft_of(n_len, re.data(), im.data(), out.data());
    EXPECT_EQ(bits(s1), bits(Buffer{}));
    EXPECT_EQ(bits(dc), untouched);
    dft();
    idft();
    EXPECT_EQ(bits(re), bits(s1));
    EXPECT_EQ(bits(im), bits(s2));
    EXPECT_EQ(bits(out), bits(dc));
  }
}

}  // namespace
}  // namespace ecg
