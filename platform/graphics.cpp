// Drawing into an indexed framebuffer: one current colour, a fill style of
// 8x8 patterns aligned to screen pixels, a current position, and a viewport
// whose top-left is the origin of every drawing call and which clips when its
// clip flag is set. Pixels are copied (no other write mode), text is the
// default 8x8 font drawn horizontally from its top-left corner, and lines are
// one pixel wide.
//
// Lines: Bresenham's, one pixel per column (per row for steep lines), the one
// nearest the ideal line, a tie going to the start's side; the end points are
// ordered first (left to right, or top to bottom when steep), so line(a, b)
// and line(b, a) set the same pixels.
// The first step inside the clip box is computed directly and the rest
// incrementally, so only the steps inside it are visited, whatever the
// coordinates.
#include "platform/graphics.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/font.h"
#include "platform/system.h"

namespace platform {

namespace {

// The fill patterns, one byte per row, bit 7 the leftmost pixel: 0 empty,
// 1 solid and 9 interleaved lines, the only ones the program uses.
constexpr uint8_t empty_rows[8] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t solid_rows[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t interleave_rows[8] = {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33};

const uint8_t* pattern_rows(int pattern) {
  switch (pattern) {
    case 0: return empty_rows;
    case interleave_fill: return interleave_rows;
    default: return solid_rows;
  }
}

// Coordinates may be anything an int holds; products of two differences need
// more than 64 bits.
__extension__ typedef __int128 wide;

template <typename Int>
int64_t floor_div(Int num, Int den) {  // den > 0
  Int q = num / den;
  if (num % den != 0 && num < 0) --q;
  return static_cast<int64_t>(q);
}

// Below this many steps the products of the step arithmetic fit in 64 bits,
// which spares the trace's short lines a 128-bit division each.
constexpr int64_t narrow_steps = int64_t{1} << 30;

}  // namespace

Painter::Painter(Framebuffer& fb, ScreenText* text) : fb_(&fb), text_(text) { reset(); }

void Painter::reset() {
  color_ = 15;
  fill_pattern_ = solid_fill;
  fill_color_ = 15;
  cx_ = cy_ = 0;
  vp_ = {0, 0, fb_->width() - 1, fb_->height() - 1, 1};
}

void Painter::restore(const State& s) {
  color_ = s.color & 15;
  fill_pattern_ = s.fill_pattern;
  fill_color_ = s.fill_color & 15;
  cx_ = s.cx;
  cy_ = s.cy;
  vp_ = s.vp;
}

Painter::Clip Painter::clip_box() const {
  Clip c{0, 0, fb_->width() - 1, fb_->height() - 1};
  if (vp_.clip) {
    c.x0 = std::max(c.x0, vp_.left);
    c.y0 = std::max(c.y0, vp_.top);
    c.x1 = std::min(c.x1, vp_.right);
    c.y1 = std::min(c.y1, vp_.bottom);
  }
  return c;
}

void Painter::line(int x1, int y1, int x2, int y2) {
  const Clip box = clip_box();
  if (box.x0 > box.x1 || box.y0 > box.y1) return;
  int64_t ax1 = int64_t{vp_.left} + x1, ay1 = int64_t{vp_.top} + y1;
  int64_t ax2 = int64_t{vp_.left} + x2, ay2 = int64_t{vp_.top} + y2;
  const bool steep = std::llabs(ay2 - ay1) > std::llabs(ax2 - ax1);
  // Work along the major axis u with minor axis v; then map back.
  int64_t u1 = steep ? ay1 : ax1, v1 = steep ? ax1 : ay1;
  int64_t u2 = steep ? ay2 : ax2, v2 = steep ? ax2 : ay2;
  if (u1 > u2) {
    std::swap(u1, u2);
    std::swap(v1, v2);
  }
  const int64_t n = u2 - u1;  // steps; >= |v2 - v1|
  const int64_t dv = v2 - v1;
  const int64_t umin = steep ? box.y0 : box.x0, umax = steep ? box.y1 : box.x1;
  const int64_t vmin = steep ? box.x0 : box.y0, vmax = steep ? box.x1 : box.y1;
  const int64_t first = std::max<int64_t>(0, umin - u1), last = std::min<int64_t>(n, umax - u1);
  if (first > last) return;
  const auto c = static_cast<uint8_t>(color_);
  const int64_t adv = std::llabs(dv);
  if (adv == 0) {
    // Horizontal or vertical: one coordinate fixed; a row is one span.
    if (v1 < vmin || v1 > vmax) return;
    if (!steep) {
      fb_->fill_span(static_cast<int>(u1 + first), static_cast<int>(v1), static_cast<int>(last - first + 1), c);
      return;
    }
    // A column: the frame's edges, drawn on every record. Reads first, so
    // a column already in its colour (the usual case) is only read.
    const uint8_t* px = fb_->pixels().data();
    const auto x = static_cast<std::size_t>(v1), w = static_cast<std::size_t>(fb_->width());
    for (int64_t i = first; i <= last; ++i) {
      const auto y = static_cast<std::size_t>(u1 + i);
      if (px[y * w + x] != c) fb_->set(static_cast<int>(x), static_cast<int>(y), c);
    }
    return;
  }
  // off(i) = round(i * |dv| / n) with halves toward the start, that is
  // ceil((2 i |dv| - n) / 2n). The first step is found in closed form, the
  // rest incrementally: rem = (2 i |dv| - n) - off * 2n stays in (-2n, 0].
  int64_t off, rem;
  if (n < narrow_steps) {
    off = -floor_div<int64_t>(n - 2 * first * adv, 2 * n);
    rem = 2 * first * adv - n - off * 2 * n;
  } else {
    const wide two_n = wide{2} * n;
    off = -floor_div<wide>(n - wide{2} * first * adv, two_n);
    rem = static_cast<int64_t>(wide{2} * first * adv - n - wide{off} * two_n);
  }
  const int64_t step = 2 * adv, span = 2 * n;
  for (int64_t i = first; i <= last; ++i) {
    const int64_t v = v1 + (dv < 0 ? -off : off);
    if (v >= vmin && v <= vmax) {
      const int64_t u = u1 + i;
      if (steep)
        fb_->set(static_cast<int>(v), static_cast<int>(u), c);
      else
        fb_->set(static_cast<int>(u), static_cast<int>(v), c);
    }
    rem += step;
    if (rem > 0) {
      ++off;
      rem -= span;
    }
  }
}

void Painter::rectangle(int left, int top, int right, int bottom) {
  line(left, top, right, top);
  line(left, bottom, right, bottom);
  line(left, top, left, bottom);
  line(right, top, right, bottom);
}

void Painter::bar3d(int left, int top, int right, int bottom, int depth, int topflag) {
  // The face: bar() fills edges included, in screen-aligned pattern cells.
  const Clip box = clip_box();
  const int64_t l = int64_t{vp_.left} + std::min(left, right), r = int64_t{vp_.left} + std::max(left, right);
  const int64_t t = int64_t{vp_.top} + std::min(top, bottom), b = int64_t{vp_.top} + std::max(top, bottom);
  const int x0 = static_cast<int>(std::max<int64_t>(l, box.x0)), x1 = static_cast<int>(std::min<int64_t>(r, box.x1));
  const int y0 = static_cast<int>(std::max<int64_t>(t, box.y0)), y1 = static_cast<int>(std::min<int64_t>(b, box.y1));
  const uint8_t* pattern = pattern_rows(fill_pattern_);
  // The pattern repeats every 8 rows: each of its rows is built once as a
  // span and written wherever it falls.
  static thread_local std::vector<uint8_t> spans;
  const int width = x1 - x0 + 1;
  if (width > 0 && y0 <= y1) {
    spans.resize(8 * static_cast<std::size_t>(width));
    for (int pr = 0; pr < 8; ++pr)
      for (int k = 0; k < width; ++k) {
        const int x = x0 + k;
        spans[pr * std::size_t(width) + k] = (pattern[pr] & (0x80 >> (x & 7))) != 0 ? static_cast<uint8_t>(fill_color_) : 0;
      }
    for (int y = y0; y <= y1; ++y) fb_->put_span(x0, y, &spans[(y & 7) * std::size_t(width)], width);
    if (text_) text_->paint({x0, y0, x1, y1});
  }
  rectangle(left, top, right, bottom);
  if (depth == 0) return;
  // The side and the top of the block, drawn back at 45 degrees.
  line(right, bottom, right + depth, bottom - depth);
  line(right + depth, bottom - depth, right + depth, top - depth);
  if (topflag) {
    line(right + depth, top - depth, left + depth, top - depth);
    line(left + depth, top - depth, left, top);
    line(right, top, right + depth, top - depth);
  }
}

void Painter::lineto(int x, int y) {
  line(cx_, cy_, x, y);
  cx_ = x;
  cy_ = y;
}

void Painter::outtextxy(int x, int y, std::string_view s) {
  const Clip box = clip_box();
  const int64_t gy = int64_t{vp_.top} + y;
  int64_t gx = int64_t{vp_.left} + x;
  const auto c = static_cast<uint8_t>(color_);
  if (text_ && gx >= INT32_MIN && gx <= INT32_MAX && gy >= INT32_MIN && gy <= INT32_MAX)
    // Colour 0 is how the program erases (blocks of it blank the readout).
    text_->text(static_cast<int>(gx), static_cast<int>(gy), 8, s,
                c == 0 ? ScreenText::Ink::eraser : ScreenText::Ink::over, {box.x0, box.y0, box.x1, box.y1});
  for (const char ch : s) {
    const uint8_t* glyph = font8x8[static_cast<unsigned char>(ch)];
    for (int r = 0; r < 8; ++r) {
      const int64_t py = gy + r;
      if (py < box.y0 || py > box.y1 || glyph[r] == 0) continue;
      for (int col = 0; col < 8; ++col) {
        const int64_t px = gx + col;
        if ((glyph[r] & (0x80 >> col)) && px >= box.x0 && px <= box.x1)
          fb_->set(static_cast<int>(px), static_cast<int>(py), c);
      }
    }
    gx += 8;
  }
}

void Painter::outtext(std::string_view s) {
  outtextxy(cx_, cy_, s);
  const int64_t x = int64_t{cx_} + 8 * static_cast<int64_t>(s.size());
  cx_ = static_cast<int>(std::min<int64_t>(x, INT32_MAX));
}

void Painter::setviewport(int left, int top, int right, int bottom, int clip) {
  if (left < 0 || top < 0 || right >= fb_->width() || bottom >= fb_->height() || right < left || bottom < top)
    return;
  vp_ = {left, top, right, bottom, clip};
  cx_ = cy_ = 0;
}

void Painter::clearviewport() {
  const int x0 = std::max(vp_.left, 0), x1 = std::min(vp_.right, fb_->width() - 1);
  const int y0 = std::max(vp_.top, 0), y1 = std::min(vp_.bottom, fb_->height() - 1);
  // Row spans: the tip line is cleared on almost every menu pass.
  static thread_local std::vector<uint8_t> zeros;
  if (x1 >= x0) {
    zeros.assign(static_cast<std::size_t>(x1 - x0 + 1), 0);
    for (int y = y0; y <= y1; ++y) fb_->put_span(x0, y, zeros.data(), x1 - x0 + 1);
    if (text_) text_->paint({x0, y0, x1, y1});
  }
  cx_ = cy_ = 0;
}

Framebuffer& screen() {
  static Framebuffer fb(screen_w, screen_h);
  return fb;
}

Painter& painter() {
  static Painter p(screen(), &screen_text());
  return p;
}

void initgraph(int* driver, int* mode, const char*) {
  // What detection finds on a VGA: driver VGA (9), mode VGAHI (2).
  if (driver) *driver = 9;
  if (mode) *mode = 2;
  screen().fill(0);
  screen_text().clear();
  painter().reset();
  if (Backend* b = backend()) b->open();
}

void closegraph() {
  if (Backend* b = backend()) b->close();
}

void setcolor(int c) { painter().setcolor(c); }
int getcolor() { return painter().getcolor(); }
void setfillstyle(int pattern, int c) { painter().setfillstyle(pattern, c); }
void getfillsettings(fillsettingstype* fs) { painter().getfillsettings(fs); }
void putpixel(int x, int y, int c) { painter().putpixel(x, y, c); }
void line(int x1, int y1, int x2, int y2) { painter().line(x1, y1, x2, y2); }
void rectangle(int left, int top, int right, int bottom) { painter().rectangle(left, top, right, bottom); }
void bar3d(int left, int top, int right, int bottom, int depth, int topflag) {
  painter().bar3d(left, top, right, bottom, depth, topflag);
}
void moveto(int x, int y) { painter().moveto(x, y); }
void lineto(int x, int y) { painter().lineto(x, y); }
int getx() { return painter().getx(); }
int gety() { return painter().gety(); }
int getmaxx() { return screen().width() - 1; }
int getmaxy() { return screen().height() - 1; }
void outtext(std::string_view s) { painter().outtext(s); }
void outtextxy(int x, int y, std::string_view s) { painter().outtextxy(x, y, s); }
void getviewsettings(viewporttype* vp) { painter().getviewsettings(vp); }
void setviewport(int left, int top, int right, int bottom, int clip) {
  painter().setviewport(left, top, right, bottom, clip);
}
void clearviewport() { painter().clearviewport(); }

}  // namespace platform
