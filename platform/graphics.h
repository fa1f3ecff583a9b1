// Drawing verbs into a Framebuffer. A Painter holds the drawing state
// (colour, fill, current position, viewport); the free functions below act on
// the program's one painter over the screen, so screen code reads as the
// drawing verbs it uses. Coordinates are viewport-relative; everything is
// clipped to the viewport and the framebuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/framebuffer.h"
#include "platform/screen_text.h"

namespace platform {

inline constexpr int interleave_fill = 9;  // fill pattern 9, "interleaved lines"
inline constexpr int solid_fill = 1;

struct viewporttype {
  int left, top, right, bottom;
  int clip;
};

struct fillsettingstype {
  int pattern;
  int color;
};

class Painter {
 public:
  // `text`, when given, is told every string drawn and every fill (the
  // screen's painter keeps the screen's text this way).
  explicit Painter(Framebuffer& fb, ScreenText* text = nullptr);

  Framebuffer& framebuffer() { return *fb_; }
  void reset();  // the state after initgraph: colour 15, whole-screen viewport

  void setcolor(int c) { color_ = c & 15; }
  int getcolor() const { return color_; }
  // Patterns: 0 fills with colour 0, 1 solid, 9 interleaved lines; any other
  // number fills solid. Patterns align to screen pixels.
  void setfillstyle(int pattern, int c) { fill_pattern_ = pattern; fill_color_ = c & 15; }
  void getfillsettings(fillsettingstype* fs) const { *fs = {fill_pattern_, fill_color_}; }

  void putpixel(int x, int y, int c) { plot(x, y, c & 15); }  // in its own colour
  // putpixel for many points (members x and y) in one colour.
  template <typename Point>
  void putpixels(const Point* pts, std::size_t n, int c) {
    if (whole_screen()) {
      fb_->set_points(pts, n, static_cast<uint8_t>(c & 15));
      return;
    }
    for (std::size_t k = 0; k < n; ++k) plot(pts[k].x, pts[k].y, c & 15);
  }
  // Whether viewport coordinates are framebuffer coordinates, clipped only
  // by the framebuffer.
  bool whole_screen() const {
    return vp_.left == 0 && vp_.top == 0 &&
           (!vp_.clip || (vp_.right >= fb_->width() - 1 && vp_.bottom >= fb_->height() - 1));
  }
  void line(int x1, int y1, int x2, int y2);  // end points included
  void rectangle(int left, int top, int right, int bottom);
  // Fills with the fill style and outlines in the current colour; depth 0 and
  // no top is the only form the program uses.
  void bar3d(int left, int top, int right, int bottom, int depth, int topflag);
  void moveto(int x, int y) { cx_ = x; cy_ = y; }
  void lineto(int x, int y);
  int getx() const { return cx_; }
  int gety() const { return cy_; }
  // Default 8x8 font; only glyph pixels are set. outtext advances the position.
  void outtext(std::string_view s);
  void outtextxy(int x, int y, std::string_view s);

  void getviewsettings(viewporttype* vp) const { *vp = vp_; }
  // Absolute framebuffer pixels, bounds inclusive; moves the position to the
  // new viewport's (0, 0). A viewport not inside the framebuffer (or with
  // right < left or bottom < top) is refused and nothing changes.
  void setviewport(int left, int top, int right, int bottom, int clip);
  // Fills the viewport with colour 0 and moves the position to its top-left.
  void clearviewport();

  // The whole drawing state, for code that must leave it as it found it.
  struct State {
    int color, fill_pattern, fill_color, cx, cy;
    viewporttype vp;
  };
  State save() const { return {color_, fill_pattern_, fill_color_, cx_, cy_, vp_}; }
  void restore(const State& s);

 private:
  // Viewport-relative, clipped. Inline: the grid's dots make this the most
  // frequent call of a simulation run.
  void plot(int x, int y, int c) {
    const int64_t ax = int64_t{vp_.left} + x, ay = int64_t{vp_.top} + y;
    if (vp_.clip && (ax < vp_.left || ax > vp_.right || ay < vp_.top || ay > vp_.bottom)) return;
    if (ax < 0 || ay < 0 || ax >= fb_->width() || ay >= fb_->height()) return;
    fb_->set(static_cast<int>(ax), static_cast<int>(ay), static_cast<uint8_t>(c));
  }
  struct Clip {
    int x0, y0, x1, y1;  // absolute, inclusive; empty when x0 > x1 or y0 > y1
  };
  Clip clip_box() const;

  Framebuffer* fb_;
  ScreenText* text_;
  int color_ = 15;
  int fill_pattern_ = solid_fill;
  int fill_color_ = 15;
  int cx_ = 0, cy_ = 0;
  viewporttype vp_{0, 0, screen_w - 1, screen_h - 1, 1};
};

// The screen: the framebuffer that backends present, and its painter.
Framebuffer& screen();
Painter& painter();

// Graphics-mode entry and exit. initgraph clears the screen and resets the
// painter; closegraph closes the backend's window.
void initgraph(int* driver, int* mode, const char* path);
void closegraph();

// Verbs on the screen's painter.
void setcolor(int c);
int getcolor();
void setfillstyle(int pattern, int c);
void getfillsettings(fillsettingstype* fs);
void putpixel(int x, int y, int c);
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);
void bar3d(int left, int top, int right, int bottom, int depth, int topflag);
void moveto(int x, int y);
void lineto(int x, int y);
int getx();
int gety();
int getmaxx();  // 639
int getmaxy();  // 479
void outtext(std::string_view s);
void outtextxy(int x, int y, std::string_view s);
void getviewsettings(viewporttype* vp);
void setviewport(int left, int top, int right, int bottom, int clip);
void clearviewport();

}  // namespace platform
