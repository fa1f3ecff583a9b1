// Row generations: a backend compares only the rows whose generation moved,
// so every real change must move its row's generation and nothing else's.
#include <gtest/gtest.h>

#include "platform/framebuffer.h"

namespace platform {
namespace {

TEST(FramebufferRows, AChangeMovesOnlyItsRow) {
  Framebuffer fb(10, 4);
  const uint64_t before[] = {fb.row_generation(0), fb.row_generation(1), fb.row_generation(2), fb.row_generation(3)};
  fb.set(3, 2, 7);
  EXPECT_EQ(fb.row_generation(2), fb.generation());
  EXPECT_GT(fb.row_generation(2), before[2]);
  for (int y : {0, 1, 3}) EXPECT_EQ(fb.row_generation(y), before[y]) << "row " << y;

  // The same colour again, or a clipped write, is no change.
  const uint64_t row2 = fb.row_generation(2);
  fb.set(3, 2, 7);
  fb.set(-1, 1, 5);
  fb.set(0, 4, 5);
  EXPECT_EQ(fb.row_generation(2), row2);
  for (int y : {0, 1, 3}) EXPECT_EQ(fb.row_generation(y), before[y]) << "row " << y;
}

TEST(FramebufferRows, FillMovesEveryRow) {
  Framebuffer fb(10, 4);
  fb.set(0, 0, 1);
  const uint64_t row0 = fb.row_generation(0);
  fb.fill(3);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(fb.row_generation(y), fb.generation()) << "row " << y;
    EXPECT_GT(fb.row_generation(y), row0) << "row " << y;
  }
}

}  // namespace
}  // namespace platform
