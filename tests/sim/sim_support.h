// What the simulation tests share: buffers compared as their bits, and a
// fixture with a fresh state, a fixed clock and a headless screen in a
// folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

#include "state/state.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "tests/support/support.h"

namespace ecg::test {

using Bits = std::array<uint32_t, buffer_len>;
inline Bits bits(const Buffer& b) { return std::bit_cast<Bits>(b); }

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
