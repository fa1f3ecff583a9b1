// The staged screen of the presenting backends: the band of rows whose
// pixels really changed, and those rows as the window's and the canvas's
// 32-bit pixels.
#include "platform/staged_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace platform {
namespace {

std::vector<uint32_t> band_of(const StagedScreen& s, PixelOrder order) {
  std::vector<uint32_t> out(std::size_t(s.band_rows()) * screen_w, 0);
  s.write_band(order, out.data(), std::size_t(screen_w) * 4);
  return out;
}

TEST(StagedScreen, ABlackScreenFirstThenOnlyTheRowsThatChanged) {
  StagedScreen s;
  ASSERT_EQ(s.band_top(), 0);
  ASSERT_EQ(s.band_rows(), screen_h);
  for (uint32_t w : band_of(s, PixelOrder::argb_words)) ASSERT_EQ(w, 0xff000000u);
  s.clear_band();

  Framebuffer fb;
  EXPECT_TRUE(s.stage(fb));
  EXPECT_FALSE(s.has_band()) << "a black framebuffer over the black screen";

  fb.set(5, 30, 14);
  fb.set(6, 200, 4);
  EXPECT_TRUE(s.stage(fb));
  EXPECT_EQ(s.band_top(), 30);
  EXPECT_EQ(s.band_rows(), 171);
  EXPECT_FALSE(s.stage(fb)) << "the same frame again";

  // The band grows over stages until it is shown.
  fb.set(0, 10, 1);
  s.stage(fb);
  EXPECT_EQ(s.band_top(), 10);
  EXPECT_EQ(s.band_rows(), 191);
  s.clear_band();

  // A row written back to what was shown moves its generation, not the band.
  fb.set(0, 10, 2);
  fb.set(0, 10, 1);
  EXPECT_TRUE(s.stage(fb));
  EXPECT_FALSE(s.has_band());

  // A framebuffer of another size is not the screen.
  Framebuffer small(10, 10);
  small.set(1, 1, 3);
  EXPECT_FALSE(s.stage(small));
  EXPECT_FALSE(s.has_band());
}

TEST(StagedScreen, PixelsInTheWindowsAndTheCanvassOrder) {
  StagedScreen s;
  s.clear_band();
  Framebuffer fb;
  fb.set(0, 7, 6);    // brown AA5500
  fb.set(1, 7, 9);    // light blue 5555FF
  fb.set(639, 7, 15);
  s.stage(fb);
  ASSERT_EQ(s.band_top(), 7);
  ASSERT_EQ(s.band_rows(), 1);
  const std::vector<uint32_t> argb = band_of(s, PixelOrder::argb_words);
  EXPECT_EQ(argb[0], 0xffaa5500u);
  EXPECT_EQ(argb[1], 0xff5555ffu);
  EXPECT_EQ(argb[2], 0xff000000u);
  EXPECT_EQ(argb[639], 0xffffffffu);
  // R, G, B, A in memory.
  const std::vector<uint32_t> rgba = band_of(s, PixelOrder::rgba_bytes);
  uint8_t bytes[8];
  std::memcpy(bytes, rgba.data(), sizeof bytes);
  const uint8_t want[8] = {0xaa, 0x55, 0x00, 0xff, 0x55, 0x55, 0xff, 0xff};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(bytes[k], want[k]) << k;
}

}  // namespace
}  // namespace platform
