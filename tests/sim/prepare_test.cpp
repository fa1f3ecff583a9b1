// The idle preparation of a run and the grid painted a word at a time: the
// preparation leaves no trace in the state, the generator or the screen, and
// what it keeps gives the literal bits; the grid over any screen content
// gives the pixels of the grid drawn dot by dot under the frame.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "state/frame.h"
#include "state/state.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "records/record.h"
#include "sim/filterpass.h"
#include "sim/noise.h"
#include "sim/sim.h"
#include "tests/sim/literal_pass.h"
#include "tests/sim/sim_support.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

using test::bits;
using test::Bits;

struct Snapshot {
  test::BufferBits buffers;
  std::array<int16_t, 7> shorts;
  std::vector<uint8_t> screen;
  uint64_t generation;
  platform::Painter::State painter;
  std::array<int, 4> draws;  // the generator's next draws (consumed: take it last)
};

Snapshot snapshot() {
  Snapshot s{test::buffer_bits(),
             {i, tolead, p3, ha, leadz, t, 0},
             platform::screen().pixels(),
             platform::screen().generation(),
             platform::painter().save(),
             {}};
  for (int& d : s.draws) d = platform::random(1000);
  return s;
}

void expect_same(const Snapshot& got, const Snapshot& want) {
  for (std::size_t b = 0; b < got.buffers.size(); ++b) EXPECT_EQ(got.buffers[b], want.buffers[b]) << "buffer " << b;
  EXPECT_EQ(got.shorts, want.shorts);
  EXPECT_TRUE(got.screen == want.screen);
  EXPECT_EQ(got.generation, want.generation);
  EXPECT_EQ(got.painter.color, want.painter.color);
  EXPECT_EQ(got.painter.cx, want.painter.cx);
  EXPECT_EQ(got.painter.cy, want.painter.cy);
  EXPECT_EQ(got.draws, want.draws);
}

using Prepare = test::ScreenTest;

std::vector<int16_t> wave(int shift) {
  std::vector<int16_t> s(230);
  for (int n = 0; n < 230; ++n) s[std::size_t(n)] = static_cast<int16_t>(((n + shift) % 37) * 3 - 40);
  return s;
}

// Every step, on a screen and state in the middle of a lesson: nothing
// moves, not even the generator. Then a run on sizes whose designs only the
// preparation made gives the literal step's buffers, record by record.
TEST_F(Prepare, LeavesNoTraceAndKeepsTheLiteralBits) {
  test::write_records(working_file, {test::make_record("a", wave(0), 173), test::make_record("b", wave(5), 57)});
  ha = 3;
  p3 = 4;
  sim_ecg();
  platform::srand(4321);
  platform::setcolor(5);
  platform::moveto(33, 44);
  const Snapshot before = snapshot();
  platform::srand(4321);
  for (const int n_len : {173, 57, 0, 230})
    for (int step = 0; prepare_run(n_len, step); ++step) ASSERT_LT(step, 100);
  expect_same(snapshot(), before);

  // Each record's buffers at the end of its filtering, in the run and from
  // the literal step on the same records and noise.
  std::vector<std::array<Bits, 3>> run, literal;
  platform::initgraph(nullptr, nullptr, "");
  platform::srand(99);
  ha = 3;
  p3 = 4;
  sim_run([&](int) { run.push_back({bits(leads), bits(dc), bits(h)}); });

  for (Buffer* b : {&s1, &dc, &s2, &s3, &s4, &leads, &h, &xr}) b->fill(0.0f);
  platform::srand(99);
  ha = 3;
  p3 = 4;
  read_records(working_file, [&](const ecg& record, const RecordBytes&) {
    load_lead(record, leadz);
    add_noise();
    test::literal_filter_step();
    literal.push_back({bits(leads), bits(dc), bits(h)});
    platform::srand(static_cast<unsigned>(platform::time()));
  });
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run, literal);
}

// The grid as its walk defines it: solid rows 0, 50, ..., 350 and columns
// 175, 225, ..., 625 (to row 400); dotted columns every 10 px (every 2 px on
// the solid ones, else rows 1, 4, 7, ...) and dotted rows every 10 px
// (columns 175 + 1, 4, 7, ... on the others).
bool grid_pixel(int x, int y) {
  const int i = x - 175;
  if (i < 0 || y < 0 || y > 400) return false;
  if (y % 50 == 0 && y < 400) return true;
  if (i % 50 == 0 && x <= 625) return true;
  if (i % 10 == 0 && i <= 630 && y < 400 && y % 3 == 1) return true;
  if (y % 10 == 0 && y < 400 && i % 3 == 1 && i < 639) return true;
  return false;
}

// A record with no samples draws the frame, panel and grid alone: over a
// screen of random colours, twice (the second time most of the grid is
// there already, some of it painted over), each run must leave exactly the
// pixels of the frame drawing and the grid drawn pixel by pixel over the plot.
TEST_F(Prepare, GridOverAnyContentGivesThePixelsOfItsDots) {
  test::write_records(working_file, {test::make_record("empty", std::vector<int16_t>(230, 0), 0)});
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> colour(0, 15), coin(0, 9);
  platform::Framebuffer& fb = platform::screen();
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) fb.set(x, y, static_cast<uint8_t>(colour(gen)));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    if (run == 1)
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
          if (coin(gen) == 0) fb.set(x, y, static_cast<uint8_t>(colour(gen)));
    platform::Framebuffer want = fb;
    platform::Painter reference(want);
    reference.setcolor(2);
    reference.rectangle(175, 0, 639, 400);
    reference.rectangle(0, 0, 639, 479);
    reference.line(175, 400, 175, 480);
    reference.line(475, 400, 475, 480);
    reference.setcolor(4);
    reference.setfillstyle(platform::interleave_fill, 1);
    reference.bar3d(0, 0, 175, 479, 0, 0);
    for (int y = 0; y <= 400; ++y)
      for (int x = 175; x < 640; ++x)
        if (grid_pixel(x, y)) reference.putpixel(x, y, 9);
    reference.setcolor(2);
    reference.rectangle(175, 0, 639, 400);
    reference.rectangle(0, 0, 639, 479);
    reference.line(175, 400, 175, 480);
    reference.line(475, 400, 475, 480);

    sim_ecg();
    int differing = 0;
    // The plot with its frame; the panel then gets the menu.
    for (int y = 0; y <= 400; ++y)
      for (int x = 175; x < 640; ++x) differing += fb.at(x, y) != want.at(x, y);
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace ecg
