// BGI-style drawing into a Framebuffer. A Painter holds the drawing state
// (colour, fill, current position, viewport); the free functions below act on
// the program's one painter over the screen, so screen code reads as the
// drawing verbs it uses. Coordinates are viewport-relative; everything is
// clipped to the viewport and the framebuffer.
#pragma once

#include <string_view>

#include "platform/framebuffer.h"

namespace platform {

inline constexpr int interleave_fill = 9;  // fill pattern 9, "interleaved lines"
inline constexpr int solid_fill = 1;

struct viewporttype {
  int left, top, right, bottom;
  int clip;
};

class Painter {
 public:
  explicit Painter(Framebuffer& fb);

  Framebuffer& framebuffer() { return *fb_; }
  void reset();  // the state after initgraph: colour 15, whole-screen viewport

  void setcolor(int c) { color_ = c & 15; }
  int getcolor() const { return color_; }
  void setfillstyle(int pattern, int c) { fill_pattern_ = pattern; fill_color_ = c & 15; }

  void putpixel(int x, int y, int c);  // in its own colour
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
  void setviewport(int left, int top, int right, int bottom, int clip);
  // Fills the viewport with colour 0 and moves the position to its top-left.
  void clearviewport();

 private:
  void plot(int x, int y, int c);  // viewport-relative, clipped

  Framebuffer* fb_;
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
void putpixel(int x, int y, int c);
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);
void bar3d(int left, int top, int right, int bottom, int depth, int topflag);
void moveto(int x, int y);
void lineto(int x, int y);
void outtext(std::string_view s);
void outtextxy(int x, int y, std::string_view s);
void getviewsettings(viewporttype* vp);
void setviewport(int left, int top, int right, int bottom, int clip);
void clearviewport();

}  // namespace platform
