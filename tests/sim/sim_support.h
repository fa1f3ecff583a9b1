// What the simulation tests share: a fixture with a fresh state, a fixed
// clock and a headless screen in a folder of its own (buffers are compared
// as their bits, test::bits of tests/support).
#pragma once

#include <gtest/gtest.h>

#include "state/state.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "tests/support/support.h"

namespace ecg::test {

// Every buffer of the state as its bits: leads, xr, h, s1 to s4, dc.
using BufferBits = std::array<Bits, 8>;
inline BufferBits buffer_bits() {
  return {bits(leads), bits(xr), bits(h), bits(s1), bits(s2), bits(s3), bits(s4), bits(dc)};
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    platform::attach(&backend_);
    platform::set_fixed_time(1000);
    platform::initgraph(nullptr, nullptr, "");
  }
  void TearDown() override {
    platform::attach(nullptr);
    platform::clear_fixed_time();
  }

  TempDir dir_;
  platform::HeadlessBackend backend_;
};

}  // namespace ecg::test
