// The Painter on tiny framebuffers: pixels compared with drawn pictures, one
// character per pixel ('.' for 0, otherwise the colour in hex).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/font.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/system.h"

namespace platform {
namespace {

// One line per row, top row first, each ended by a newline, so a 10 x 5 framebuffer gives 55
// characters. The mask keeps the index inside the 16 digits: colour 16 would print as '0', still
// distinct from the '.' of colour 0.
std::string picture(const Framebuffer& fb) {
  std::string s;
  for (int y = 0; y < fb.height(); ++y) {
    for (int x = 0; x < fb.width(); ++x) {
      const int c = fb.at(x, y);
      s += c == 0 ? '.' : "0123456789abcdef"[c & 15];
    }
    s += '\n';
  }
  return s;
}

// Counts pixels of any non-zero colour, so drawing in colour 0 is invisible to it.
int count_set(const Framebuffer& fb) {
  int n = 0;
  for (uint8_t p : fb.pixels()) n += p != 0;
  return n;
}

// Every setting is moved off its default before the reset. The viewport's right and bottom are
// inclusive, hence 9 for a framebuffer 10 pixels wide and high.
TEST(Painter, ResetState) {
  Framebuffer fb(10, 10);
  Painter p(fb);
  p.setcolor(3);
  p.setfillstyle(interleave_fill, 1);
  p.moveto(4, 4);
  p.setviewport(1, 1, 5, 5, 0);
  p.reset();
  viewporttype vp;
  p.getviewsettings(&vp);
  fillsettingstype fs;
  p.getfillsettings(&fs);
  EXPECT_EQ(p.getcolor(), 15);
  EXPECT_EQ(fs.pattern, solid_fill);
  EXPECT_EQ(fs.color, 15);
  EXPECT_EQ(p.getx(), 0);
  EXPECT_EQ(p.gety(), 0);
  EXPECT_EQ(vp.left, 0);
  EXPECT_EQ(vp.top, 0);
  EXPECT_EQ(vp.right, 9);
  EXPECT_EQ(vp.bottom, 9);
  EXPECT_EQ(vp.clip, 1);
}

TEST(Painter, LinesIncludeBothEndPointsAndAreSymmetric) {
  struct Case {
    std::array<int, 4> ends;
    const char* expected;
  };
  const std::array<Case, 6> cases{{
      {{1, 1, 8, 1},
       "..........\n.########.\n..........\n..........\n..........\n"},
      {{2, 0, 2, 4},
       "..#.......\n..#.......\n..#.......\n..#.......\n..#.......\n"},
      {{0, 0, 4, 4},
       "#.........\n.#........\n..#.......\n...#......\n....#.....\n"},
      {{0, 0, 9, 3},
       "##........\n..###.....\n.....###..\n........##\n..........\n"},
      // Ties (half-way between two rows or columns) go to the side of the
      // start, the left or top end point.
      {{4, 0, 0, 1},
       "...##.....\n###.......\n..........\n..........\n..........\n"},
      {{7, 4, 8, 0},
       "........#.\n........#.\n........#.\n.......#..\n.......#..\n"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ends[0] << "," << c.ends[1] << " - " << c.ends[2] << "," << c.ends[3]);
    // Each line is drawn from both ends against the same picture, so a tie rule that depended on
    // the order of the arguments would fail in one of the two passes.
    for (bool reversed : {false, true}) {
      Framebuffer fb(10, 5);
      Painter p(fb);
      p.setcolor(2);
      if (reversed)
        p.line(c.ends[2], c.ends[3], c.ends[0], c.ends[1]);
      else
        p.line(c.ends[0], c.ends[1], c.ends[2], c.ends[3]);
      std::string want = c.expected;
      // The pictures mark the line with '#', which picture() never prints; it becomes the digit of
      // the colour set above.
      for (char& ch : want)
        if (ch == '#') ch = '2';
      EXPECT_EQ(picture(fb), want);
    }
  }
}

// Classic incremental Bresenham from the ordered start, as a reference.
Framebuffer reference_line(int w, int h, int x1, int y1, int x2, int y2) {
  Framebuffer fb(w, h);
  // A line taller than it is wide is walked with x and y exchanged, so the loop takes one step
  // along the longer axis per pixel and leaves no gaps. The plotting step exchanges them back.
  const bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
  if (steep) {
    std::swap(x1, y1);
    std::swap(x2, y2);
  }
  // Starting from the smaller coordinate on the longer axis makes both directions of a line give
  // the same pixels. Both coordinates of the end points must be swapped together.
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // A flat line gets step -1, but it is never used: dy is 0, so d stays at -dx and the branch that
  // moves y is not taken.
  const int dx = x2 - x1, dy = std::abs(y2 - y1), step = y2 > y1 ? 1 : -1;
  // The sign of d tells whether the exact line has passed half-way to the next row; 0 is a tie and
  // stays on the start's side. For (0,1) to (4,0), dx is 4 and dy is 1: d runs -2, 0, 2 over x 0
  // to 2, so y stays 1 there and drops to 0 for x 3 and 4, as in the table above.
  int d = 2 * dy - dx, y = y1;
  for (int x = x1; x <= x2; ++x) {
    // The walk covers the whole line and leaves clipping to set(), which ignores points outside. A
    // Painter that shortens a line before drawing must therefore still land on the pixels of the
    // unshortened one.
    if (steep)
      fb.set(y, x, 1);
    else
      fb.set(x, y, 1);
    if (d > 0) {
      y += step;
      d -= 2 * dx;
    }
    d += 2 * dy;
  }
  return fb;
}

TEST(Painter, LinesMatchIncrementalBresenham) {
  // A fixed seed repeats the same lines on every run with the same C library.
  std::srand(7);
  for (int k = 0; k < 2000; ++k) {
    // Coordinates run from -12 to 27 while the framebuffer covers 0 to 15, so the ends fall inside
    // and beyond every edge.
    const int x1 = std::rand() % 40 - 12, y1 = std::rand() % 40 - 12;
    const int x2 = std::rand() % 40 - 12, y2 = std::rand() % 40 - 12;
    Framebuffer fb(16, 16);
    Painter p(fb);
    p.setcolor(1);
    p.line(x1, y1, x2, y2);
    ASSERT_EQ(fb.pixels(), reference_line(16, 16, x1, y1, x2, y2).pixels())
        << x1 << "," << y1 << " - " << x2 << "," << y2;
  }
}

TEST(Painter, DrawingIsClippedAtEveryEdge) {
  Framebuffer fb(10, 10);
  Painter p(fb);
  p.setcolor(4);
  // Wholly outside, past each edge, and at the extremes of int.
  p.line(-5, -1, 14, -1);
  p.line(-5, 10, 14, 10);
  p.line(-1, -5, -1, 14);
  p.line(10, -5, 10, 14);
  // The distance between these ends is 4294967295 with a 32-bit int, too large for an int, so a
  // plain subtraction of the coordinates would overflow.
  p.line(INT_MIN, INT_MIN, INT_MIN, INT_MAX);
  p.line(INT_MAX, INT_MIN, INT_MAX, INT_MAX);
  // All four sides lie exactly one pixel outside the framebuffer.
  p.rectangle(-1, -1, 10, 10);
  p.putpixel(-1, 0, 4);
  p.putpixel(10, 0, 4);
  p.putpixel(0, -1, 4);
  p.putpixel(0, 10, 4);
  p.outtextxy(10, 0, "AB");
  // A glyph is 8 pixels wide, so this one covers columns -8 to -1 and just misses the screen.
  p.outtextxy(-8, 0, "A");
  p.outtextxy(0, 10, "A");
  p.outtextxy(0, -8, "A");
  p.outtextxy(INT_MAX, INT_MAX, "A");
  p.outtextxy(INT_MIN, INT_MIN, "A");
  // One count serves all the calls above, since none of them may leave a pixel.
  EXPECT_EQ(count_set(fb), 0);

  // Crossing every edge: only the part on the framebuffer.
  p.line(INT_MIN, 3, INT_MAX, 3);
  p.line(6, INT_MIN, 6, INT_MAX);
  p.line(-3, -3, 12, 12);
  // The diagonal has already painted both corners in 4. These come after it, so the 5s in the
  // picture also show that putpixel overwrites.
  p.putpixel(9, 9, 5);
  p.putpixel(0, 0, 5);
  EXPECT_EQ(picture(fb),
            "5.....4...\n"
            ".4....4...\n"
            "..4...4...\n"
            "4444444444\n"
            "....4.4...\n"
            ".....44...\n"
            "......4...\n"
            "......44..\n"
            "......4.4.\n"
            "......4..5\n");
}

// The many-points form paints exactly what one putpixel per point paints,
// on the whole screen and inside a clipping viewport.
TEST(Painter, PutpixelsEqualsOnePutpixelPerPoint) {
  struct Pt {
    int x, y;
  };
  // Holds both corners, points one step past each edge, a repeated point and an x too large for a
  // signed 16-bit integer. With the viewport at (4, 4), (7, 7) lands on its last pixel (11, 11),
  // while (-1, 3) becomes (3, 7): on the screen but outside the viewport.
  const std::array<Pt, 9> pts{{{0, 0}, {15, 15}, {-1, 3}, {3, -1}, {16, 2}, {2, 16}, {7, 7}, {7, 7}, {40000, 5}}};
  for (bool viewport : {false, true}) {
    SCOPED_TRACE(viewport ? "viewport" : "whole screen");
    Framebuffer one(16, 16), many(16, 16);
    Painter a(one), b(many);
    if (viewport) {
      a.setviewport(4, 4, 11, 11, 1);
      b.setviewport(4, 4, 11, 11, 1);
    }
    for (const Pt& p : pts) a.putpixel(p.x, p.y, 9);
    b.putpixels(pts.data(), pts.size(), 9);
    EXPECT_EQ(one.pixels(), many.pixels());
    // Two blank framebuffers would also compare equal, so something must have been painted.
    EXPECT_GT(std::count(many.pixels().begin(), many.pixels().end(), 9), 0);
  }
}

TEST(Painter, TextIsClippedPixelByPixel) {
  // 'A' partly off the left and bottom edges: its visible columns and rows stay.
  Framebuffer fb(8, 8);
  Painter p(fb);
  p.setcolor(1);
  // Glyph columns 3 to 7 land on x 0 to 4, and glyph rows 0 to 3 on y 4 to 7; the rest is cut off.
  p.outtextxy(-3, 4, "A");
  EXPECT_EQ(picture(fb),
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "11......\n"
            ".11.....\n"
            "..11....\n"
            "1111....\n");
}

TEST(Painter, GlyphPixelsExactlyAndBackgroundUntouched) {
  Framebuffer fb(10, 10);
  // A non-zero background shows up any glyph pixel that is written as 0 instead of being left
  // alone.
  fb.fill(3);
  Painter p(fb);
  p.setcolor(14);
  p.outtextxy(1, 1, "A");
  EXPECT_EQ(picture(fb),
            "3333333333\n"
            "333eee3333\n"
            "33ee3ee333\n"
            "3ee333ee33\n"
            "3eeeeeee33\n"
            "3ee333ee33\n"
            "3ee333ee33\n"
            "3ee333ee33\n"
            "3333333333\n"
            "3333333333\n");
}

TEST(Painter, Code219IsASolidBlock) {
  Framebuffer fb(10, 10);
  Painter p(fb);
  p.setcolor(9);
  // Code 219 is -37 when char is signed, so the glyph lookup has to treat it as unsigned. The
  // block fills its whole 8 x 8 cell, 64 pixels.
  p.outtextxy(1, 2, "\xdb");
  EXPECT_EQ(count_set(fb), 64);
  for (int y = 2; y < 10; ++y)
    for (int x = 1; x < 9; ++x) EXPECT_EQ(fb.at(x, y), 9);
  // Five blocks in black blank a 40 x 8 field, as the readout's eraser does.
  Framebuffer wide(48, 10);
  wide.fill(6);
  Painter q(wide);
  q.setcolor(0);
  q.outtextxy(3, 1, std::string(5, '\xdb'));
  int black = 0;
  for (uint8_t px : wide.pixels()) black += px == 0;
  EXPECT_EQ(black, 40 * 8);
  // The field covers columns 3 to 42 and rows 1 to 8; its neighbours at 2 and 43 keep the 6.
  EXPECT_EQ(wide.at(2, 1), 6);
  EXPECT_EQ(wide.at(43, 1), 6);
  EXPECT_EQ(wide.at(42, 8), 0);
}

TEST(Painter, EveryPrintableCharacterHasAGlyph) {
  for (int c = 33; c < 127; ++c) {
    int bits = 0;
    // Counts rows that have any ink, not single bits; one such row is enough to pass.
    for (uint8_t row : font8x8[c]) bits += row != 0;
    EXPECT_GT(bits, 0) << "code " << c;
    int bits16 = 0;
    for (uint8_t row : font8x16[c]) bits16 += row != 0;
    EXPECT_GT(bits16, 0) << "code " << c;
  }
  for (uint8_t row : font8x8[' ']) EXPECT_EQ(row, 0);
}

TEST(Painter, OuttextAdvancesThePositionOuttextxyDoesNot) {
  Framebuffer fb(40, 8);
  Painter p(fb);
  p.setcolor(15);
  p.moveto(0, 0);
  // The position moves 8 pixels per character: 16 after "AB", 24 after "C".
  p.outtext("AB");
  EXPECT_EQ(p.getx(), 16);
  EXPECT_EQ(p.gety(), 0);
  p.outtext("C");
  EXPECT_EQ(p.getx(), 24);
  p.outtextxy(30, 0, "D");
  EXPECT_EQ(p.getx(), 24);

  // The reference writes the three letters in one call, so equal pixels mean that separate outtext
  // calls join without a gap or an overlap.
  Framebuffer ref(40, 8);
  Painter r(ref);
  r.setcolor(15);
  r.outtextxy(0, 0, "ABC");
  r.outtextxy(30, 0, "D");
  EXPECT_EQ(fb.pixels(), ref.pixels());
}

TEST(Painter, LinetoDrawsFromThePositionAndMovesIt) {
  Framebuffer fb(8, 8);
  Painter p(fb);
  p.setcolor(2);
  p.moveto(1, 1);
  p.lineto(5, 1);
  EXPECT_EQ(p.getx(), 5);
  EXPECT_EQ(p.gety(), 1);
  // No start point is given: the line begins at (5, 1), where the previous lineto ended.
  p.lineto(5, 5);
  EXPECT_EQ(p.getx(), 5);
  EXPECT_EQ(p.gety(), 5);
  EXPECT_EQ(picture(fb),
            "........\n"
            ".22222..\n"
            ".....2..\n"
            ".....2..\n"
            ".....2..\n"
            ".....2..\n"
            "........\n"
            "........\n");
}

TEST(Painter, RectangleCornersAndPutpixelColour) {
  Framebuffer fb(8, 8);
  Painter p(fb);
  p.setcolor(2);
  p.rectangle(1, 2, 6, 5);
  p.putpixel(3, 3, 12);
  EXPECT_EQ(p.getcolor(), 2);  // putpixel takes its own colour
  EXPECT_EQ(picture(fb),
            "........\n"
            "........\n"
            ".222222.\n"
            ".2.c..2.\n"
            ".2....2.\n"
            ".222222.\n"
            "........\n"
            "........\n");
}

TEST(Painter, Bar3dFillsWithInterleavedPatternThenOutlines) {
  Framebuffer fb(10, 6);
  fb.fill(7);
  Painter p(fb);
  p.setcolor(4);
  p.setfillstyle(interleave_fill, 1);
  // The fill uses colour 1 from setfillstyle and the outline colour 4 from setcolor. The outline
  // wins where they meet: the pattern lights column 0 of row 2, yet the picture has 4 there.
  p.bar3d(0, 0, 9, 5, 0, 0);
  // Rows alternate 11001100 / 00110011 from screen column 0; 0 bits are
  // colour 0, not left alone.
  EXPECT_EQ(picture(fb),
            "4444444444\n"
            "4.11..11.4\n"
            "41..11..14\n"
            "4.11..11.4\n"
            "41..11..14\n"
            "4444444444\n");
}

TEST(Painter, PatternIsAlignedToTheScreenNotTheViewport) {
  Framebuffer fb(16, 16);
  Painter p(fb);
  p.setviewport(3, 2, 15, 15, 1);
  p.setfillstyle(interleave_fill, 9);
  p.setcolor(9);
  p.bar3d(0, 0, 12, 13, 0, 0);
  for (int y = 3; y <= 14; ++y)
    for (int x = 4; x <= 14; ++x) {
      // Bit 7 is the leftmost of each 8 columns. At (5, 3) the odd row takes 0x33, and shifted
      // right by 2 its low bit is 0, so the pixel is off. Counted from the viewport the same pixel
      // would be (2, 1) and on, which tells the two alignments apart.
      const bool on = ((y % 2 == 0 ? 0xCC : 0x33) >> (7 - x % 8)) & 1;
      EXPECT_EQ(fb.at(x, y), on ? 9 : 0) << x << "," << y;
    }
  EXPECT_EQ(fb.at(2, 5), 0);  // left of the viewport
  EXPECT_EQ(fb.at(3, 5), 9);  // the outline
}

TEST(Painter, SolidAndEmptyFills) {
  Framebuffer fb(6, 4);
  fb.fill(5);
  Painter p(fb);
  p.setcolor(2);
  p.setfillstyle(solid_fill, 11);
  p.bar3d(0, 0, 5, 3, 0, 0);
  EXPECT_EQ(picture(fb), "222222\n2bbbb2\n2bbbb2\n222222\n");
  // Style 0 paints the inside with colour 0 and ignores the 11; the b pixels of the first bar must
  // go.
  p.setfillstyle(0, 11);
  p.bar3d(0, 0, 5, 3, 0, 0);
  EXPECT_EQ(picture(fb), "222222\n2....2\n2....2\n222222\n");
}

TEST(Painter, ViewportOffsetsAndClips) {
  Framebuffer fb(16, 16);
  Painter p(fb);
  p.setcolor(1);
  p.moveto(3, 3);
  p.setviewport(4, 4, 11, 11, 1);
  EXPECT_EQ(p.getx(), 0);  // setviewport moves the position to (0, 0)
  EXPECT_EQ(p.gety(), 0);
  p.line(-10, 0, 100, 0);   // row 4, x 4..11 only
  p.line(0, -10, 0, 100);   // column 4, y 4..11 only
  p.putpixel(7, 7, 2);      // (11, 11)
  p.putpixel(8, 7, 2);      // outside the viewport
  p.putpixel(-1, 0, 2);
  // The block starts at screen (10, 10) and is cut at 11. It repaints (11, 11), which putpixel had
  // set to 2, with colour 1.
  p.outtextxy(6, 6, "\xdb");  // only its 2 x 2 corner inside
  int n = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 4 && x <= 11 && y >= 4 && y <= 11;
      if (!inside) {
        EXPECT_EQ(fb.at(x, y), 0) << x << "," << y;
      }
      n += fb.at(x, y) != 0;
    }
  // The row and the column are 8 pixels each but share (4, 4), so the column adds 7. The total is
  // 19.
  EXPECT_EQ(n, 8 + 7 + 4);  // the row, the column, the block's 2 x 2 (over the putpixel)
  EXPECT_EQ(fb.at(11, 11), 1);
  EXPECT_EQ(fb.at(10, 10), 1);

  // Clip off: still offset, but drawing reaches the whole framebuffer.
  Framebuffer fb2(16, 16);
  Painter q(fb2);
  q.setcolor(1);
  q.setviewport(4, 4, 11, 11, 0);
  q.line(-10, 0, 100, 0);
  q.putpixel(-4, -4, 3);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(fb2.at(x, 4), 1);
  EXPECT_EQ(fb2.at(0, 0), 3);
}

TEST(Painter, ClearviewportZeroesOnlyTheViewportAndMovesThePosition) {
  Framebuffer fb(10, 10);
  fb.fill(5);
  Painter p(fb);
  p.setviewport(2, 3, 6, 8, 1);
  // Has to follow setviewport, which itself sends the position to (0, 0); otherwise the check
  // after clearing would prove nothing.
  p.moveto(3, 3);
  p.clearviewport();
  EXPECT_EQ(p.getx(), 0);
  EXPECT_EQ(p.gety(), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x <= 6 && y >= 3 && y <= 8;
      EXPECT_EQ(fb.at(x, y), inside ? 0 : 5) << x << "," << y;
    }
  // The same with clipping off: clearing is still the viewport only.
  fb.fill(5);
  p.setviewport(0, 0, 1, 1, 0);
  p.clearviewport();
  EXPECT_EQ(fb.at(1, 1), 0);
  EXPECT_EQ(fb.at(2, 2), 5);
}

TEST(Painter, InvalidViewportIsRefused) {
  Framebuffer fb(10, 10);
  Painter p(fb);
  p.setviewport(2, 2, 5, 5, 1);
  // The first four each pass one edge of the valid range 0 to 9 by one; the last two have left
  // beyond right and top beyond bottom. After each, the earlier viewport must still be in force,
  // with no side changed.
  const std::array<std::array<int, 4>, 6> bad{{{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 10, 5},
                                                {0, 0, 5, 10}, {6, 0, 5, 5}, {0, 6, 5, 5}}};
  for (const auto& v : bad) {
    p.setviewport(v[0], v[1], v[2], v[3], 1);
    viewporttype vp;
    p.getviewsettings(&vp);
    EXPECT_EQ(vp.left, 2);
    EXPECT_EQ(vp.top, 2);
    EXPECT_EQ(vp.right, 5);
    EXPECT_EQ(vp.bottom, 5);
  }
}

TEST(Painter, SaveAndRestore) {
  Framebuffer fb(10, 10);
  Painter p(fb);
  p.setcolor(4);
  p.setfillstyle(interleave_fill, 1);
  p.setviewport(1, 1, 8, 8, 1);
  p.moveto(2, 3);
  const Painter::State s = p.save();
  p.reset();
  // The position must come back as (2, 3) along with the viewport. Restoring through setviewport
  // after setting the position would reset it to (0, 0).
  p.restore(s);
  EXPECT_EQ(p.getcolor(), 4);
  EXPECT_EQ(p.getx(), 2);
  EXPECT_EQ(p.gety(), 3);
  viewporttype vp;
  p.getviewsettings(&vp);
  EXPECT_EQ(vp.left, 1);
  EXPECT_EQ(vp.right, 8);
  fillsettingstype fs;
  p.getfillsettings(&fs);
  EXPECT_EQ(fs.pattern, interleave_fill);
  EXPECT_EQ(fs.color, 1);
}

TEST(Screen, InitgraphClearsResetsAndOpensTheBackend) {
  HeadlessBackend b;
  // The backend has to be attached before initgraph, which opens the attached one. The drawing
  // state is then disturbed, so that the defaults checked below can only come from initgraph.
  attach(&b);
  screen().fill(6);
  setcolor(3);
  setviewport(10, 10, 20, 20, 1);
  moveto(5, 5);
  int driver = 0, mode = 0;
  initgraph(&driver, &mode, "");
  EXPECT_TRUE(b.opened());
  EXPECT_EQ(screen().width(), 640);
  EXPECT_EQ(screen().height(), 480);
  // ASSERT stops at the first wrong pixel instead of reporting up to 307200 of them.
  for (uint8_t px : screen().pixels()) ASSERT_EQ(px, 0);
  EXPECT_EQ(getcolor(), 15);
  EXPECT_EQ(getx(), 0);
  EXPECT_EQ(gety(), 0);
  viewporttype vp;
  getviewsettings(&vp);
  EXPECT_EQ(vp.left, 0);
  EXPECT_EQ(vp.top, 0);
  EXPECT_EQ(vp.right, 639);
  EXPECT_EQ(vp.bottom, 479);
  EXPECT_EQ(vp.clip, 1);
  EXPECT_EQ(getmaxx(), 639);
  EXPECT_EQ(getmaxy(), 479);
  // The frame's two dividers end one row below the screen: clipped at 479.
  setcolor(2);
  line(175, 400, 175, 480);
  EXPECT_EQ(screen().at(175, 479), 2);
  closegraph();
  EXPECT_TRUE(b.closed());
  // Detached before b goes out of scope, so that no later call reaches a destroyed backend.
  attach(nullptr);
  initgraph(nullptr, nullptr, nullptr);  // no backend: only the screen and painter
  closegraph();
}

}  // namespace
}  // namespace platform
