// Indexed PNG snapshots: exact round trips, scaling, and no partial files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/png/png.h"
#include "tests/support/support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Each row starts three colours further on than the one above, so shifted, swapped or repeated
// rows show up in a comparison. From 16 pixels wide, every row holds all 16 colours.
Framebuffer every_colour(int w, int h) {
  Framebuffer fb(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fb.set(x, y, static_cast<uint8_t>((x + 3 * y) % 16));
  return fb;
}

TEST(Png, RoundTripIsExact) {
  ecg::test::TempDir dir;
  // With an odd width, a row packed at two pixels a byte would end half way through a byte.
  const Framebuffer fb = every_colour(17, 11);
  ASSERT_TRUE(write_png("a.png", fb));
  Framebuffer back(17, 11);
  ASSERT_TRUE(read_png("a.png", back));
  EXPECT_EQ(back.pixels(), fb.pixels());
  // A framebuffer of another size takes the image's size.
  Framebuffer screen_sized;
  ASSERT_TRUE(read_png("a.png", screen_sized));
  EXPECT_EQ(screen_sized.width(), 17);
  EXPECT_EQ(screen_sized.height(), 11);
  EXPECT_EQ(screen_sized.pixels(), fb.pixels());
  // Nothing but the file itself is left in the folder.
  int entries = 0;
  // The wanted file counts 1 and anything else 100, so the sum is 1 only when a.png is there
  // alone.
  for (const auto& e : fs::directory_iterator(".")) entries += e.path().filename() == "a.png" ? 1 : 100;
  EXPECT_EQ(entries, 1);
}

TEST(Png, FullScreenRoundTrip) {
  ecg::test::TempDir dir;
  const Framebuffer fb = every_colour(screen_w, screen_h);
  ASSERT_TRUE(write_png("screen.png", fb));
  Framebuffer back;
  ASSERT_TRUE(read_png("screen.png", back));
  EXPECT_EQ(back.pixels(), fb.pixels());
}

// At scale 3 the 5 by 4 picture becomes 15 by 12, and pixel (14, 11) must come from (4, 3).
TEST(Png, ScaledPixelsAreBlocks) {
  ecg::test::TempDir dir;
  const Framebuffer fb = every_colour(5, 4);
  ASSERT_TRUE(write_png("big.png", fb, 3));
  Framebuffer back(1, 1);
  ASSERT_TRUE(read_png("big.png", back));
  ASSERT_EQ(back.width(), 15);
  ASSERT_EQ(back.height(), 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 15; ++x) EXPECT_EQ(back.at(x, y), fb.at(x / 3, y / 3));
  // A scale of 0 is refused, and no file appears under the asked name.
  EXPECT_FALSE(write_png("bad.png", fb, 0));
  EXPECT_FALSE(fs::exists("bad.png"));
}

TEST(Png, FailuresLeaveNothing) {
  ecg::test::TempDir dir;
  const Framebuffer fb = every_colour(4, 4);
  EXPECT_FALSE(write_png("no/such/folder/x.png", fb));
  fs::create_directory("sub");
  EXPECT_FALSE(write_png("sub", fb));  // a folder in the way: the rename fails
  // Counted as above: a temporary file left by either failed write would add 100.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(".")) entries += e.path().filename() == "sub" ? 1 : 100;
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(fs::is_empty("sub"));

  Framebuffer back(4, 4);
  EXPECT_FALSE(read_png("missing.png", back));
  std::ofstream("text.png") << "not a png at all";
  EXPECT_FALSE(read_png("text.png", back));
  // A truncated file fails cleanly.
  ASSERT_TRUE(write_png("whole.png", every_colour(64, 64)));
  const auto size = fs::file_size("whole.png");
  // The first half keeps the file's opening bytes, so the failure has to come from the missing
  // data and not from a wrong signature as in text.png.
  fs::resize_file("whole.png", size / 2);
  EXPECT_FALSE(read_png("whole.png", back));
}

}  // namespace
}  // namespace platform
