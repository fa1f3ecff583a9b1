// What the screen's text says: every string the program draws (outtextxy in
// the 8x8 font, the console's 8x16 cells), kept while it stays on the
// screen, so a backend can hand the screen's words to a reader (the web
// page's screen-reader mirror) without looking at its pixels.
//
// A string is kept as a run of 8 px wide character cells. Later drawing
// takes characters out of the runs under it: an opaque fill (a bar, a
// cleared viewport, a console cell), text drawn in colour 0 (which the
// program uses as an eraser), or newer text over older text (the newer is
// what a reader needs, even where the pixels mix). Lines, dots and the
// trace leave text alone. Characters wholly outside the clip box are never
// kept; those partly inside are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ScreenText {
 public:
  struct Box {
    int x0, y0, x1, y1;  // absolute pixels, inclusive
  };
  // How text meets what is under it.
  enum class Ink { over, opaque, eraser };

  // s drawn from absolute (x, y) in cells 8 x cell_h, clipped to `clip`.
  void text(int x, int y, int cell_h, std::string_view s, Ink ink, Box clip);
  // An opaque fill of the box.
  void paint(Box box);
  void clear();

  struct Line {
    int x, y;          // top-left of the first character, absolute pixels
    std::string text;  // printable ASCII, no leading or trailing blanks
    bool operator==(const Line&) const = default;
  };
  // The runs that hold any printable character, top to bottom, then left to
  // right; characters outside printable ASCII read as blanks.
  std::vector<Line> lines() const;
  // Grows with every change; a backend rebuilds its lines only then.
  uint64_t generation() const { return generation_; }

 private:
  struct Run {
    int x, y, h;
    std::string text;
  };
  void cut(Box box);

  std::vector<Run> runs_;
  uint64_t generation_ = 0;
};

// The screen's text, kept by the screen's painter and the console.
ScreenText& screen_text();

}  // namespace platform
