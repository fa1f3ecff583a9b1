// The pointer-driver services and the mouse class over the headless backend.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "mouse/mouselib.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

using platform::HeadlessBackend;

// A session with the pointer device attached and reset, as at start-up.
class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override { start(true); }
  void TearDown() override {
    platform::attach(nullptr);
    set_driver_trace(nullptr);
  }
  void start(bool pointer) {
    backend_ = std::make_unique<HeadlessBackend>(pointer);
    platform::clear_quit();
    platform::clear_keys();
    reset_driver();
    platform::attach(backend_.get());
    if (pointer) cat.mouse_enable();
  }
  void put(int x, int y, unsigned buttons) { backend_->inject(test::pointer_event(x, y, buttons)); }
  std::unique_ptr<HeadlessBackend> backend_;
};

TEST_F(MouseTest, TrackMouseEdgesAreInclusive) {
  struct Case {
    int x, y, expected;
  };
  constexpr std::array<Case, 7> cases{{{50, 150, 1}, {80, 150, 1}, {80, 155, 1},
                                       {49, 150, 0}, {81, 150, 0}, {50, 149, 0}, {50, 156, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    put(c.x, c.y, 0);
    EXPECT_EQ(cat.track_mouse(50, 150, 30, 5), c.expected);
  }
}

TEST_F(MouseTest, PlotAreaTestReachesBeyondTheScreen) {
  for (int x : {175, 400, 639}) {
    for (int y : {0, 200, 400}) {
      put(x, y, 0);
      EXPECT_EQ(cat.track_mouse(175, 0, 639, 400), 1) << x << "," << y;
    }
  }
  for (auto [x, y] : std::vector<std::pair<int, int>>{{174, 200}, {300, 401}}) {
    put(x, y, 0);
    EXPECT_EQ(cat.track_mouse(175, 0, 639, 400), 0) << x << "," << y;
  }
}

TEST_F(MouseTest, ComparisonsAreUnsignedSixteenBit) {
  // A negative left edge reads as a large unsigned number: nothing is inside.
  put(10, 10, 0);
  EXPECT_EQ(cat.track_mouse(-5, 0, 100, 100), 0);
  // A right edge that wraps past 65535 leaves nothing inside either.
  EXPECT_EQ(cat.track_mouse(10, 0, 65535, 100), 0);
}

TEST_F(MouseTest, OnlyTheLeftButtonAloneIsAClick) {
  struct Case {
    unsigned buttons;
    int expected;
  };
  constexpr std::array<Case, 5> cases{{{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    put(60, 152, c.buttons);
    EXPECT_EQ(cat.check_mouse_click(), c.expected);
    // A held button reads the same on every call.
    EXPECT_EQ(cat.check_mouse_click(), c.expected);
  }
}

TEST_F(MouseTest, PositionQueriesSeeTheLatestPosition) {
  put(300, 401, 0);
  EXPECT_EQ(cat.mouse_x(), 300);
  put(12, 34, 0);
  EXPECT_EQ(cat.mouse_y(), 34);
  EXPECT_EQ(cat.mouse_x(), 12);
}

TEST_F(MouseTest, ShowHideAndDisableReachTheBackend) {
  cat.mouse_show();
  EXPECT_TRUE(backend_->pointer_visible());
  EXPECT_TRUE(driver_status().visible);
  cat.mouse_hide();
  EXPECT_FALSE(backend_->pointer_visible());
  regs.ax = 31;
  mouse_driver(regs);
  EXPECT_TRUE(driver_status().disabled);
  // A disabled driver shows nothing and reports no position.
  cat.mouse_show();
  EXPECT_FALSE(backend_->pointer_visible());
  put(100, 100, 1);
  EXPECT_EQ(cat.mouse_x(), 0);
  EXPECT_EQ(cat.check_mouse_click(), 0);
}

std::vector<uint16_t> services;
void record_service(uint16_t s) { services.push_back(s); }

TEST_F(MouseTest, EachOperationIsOneServiceCall) {
  services.clear();
  set_driver_trace(record_service);
  cat.mouse_enable();
  cat.mouse_show();
  cat.mouse_hide();
  cat.mouse_show_gra();
  cat.mouse_show_text();
  cat.check_mouse_click();
  cat.mouse_x();
  cat.mouse_y();
  cat.track_mouse(0, 0, 1, 1);
  EXPECT_EQ(services, (std::vector<uint16_t>{0, 20, 1, 2, 9, 10, 3, 3, 3, 3}));
}

// Service 20 keeps the mask it is given and answers with the one it held.
TEST_F(MouseTest, ExchangeHandlerKeepsTheNewMaskAndReturnsTheOld) {
  EXPECT_EQ(driver_status().event_mask, 0u);  // what mouse_enable set
  for (const uint16_t mask : {uint16_t{0x1f}, uint16_t{0x8000}, uint16_t{0}}) {
    SCOPED_TRACE(mask);
    const unsigned old = driver_status().event_mask;
    regs.ax = 20;
    regs.cx = mask;
    mouse_driver(regs);
    EXPECT_EQ(regs.cx, old);
    EXPECT_EQ(driver_status().event_mask, mask);
  }
}

TEST_F(MouseTest, WithoutADeviceTheDriverAnswersNothing) {
  start(false);
  backend_->key('x');  // the key that answers the "Mouse Not Found" lines
  cat.mouse_enable();
  EXPECT_FALSE(driver_status().installed);
  EXPECT_TRUE(backend_->script_done());
  put(100, 202, 1);
  EXPECT_EQ(cat.mouse_x(), 0);
  EXPECT_EQ(cat.mouse_y(), 0);
  EXPECT_EQ(cat.check_mouse_click(), 0);
  EXPECT_EQ(cat.track_mouse(50, 200, 80, 5), 0);
  EXPECT_EQ(cat.track_mouse(0, 0, 10, 10), 1);  // (0, 0) is where it reads
  cat.mouse_show();
  EXPECT_FALSE(backend_->pointer_visible());
}

}  // namespace
}  // namespace ecg
