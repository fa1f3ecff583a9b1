/*
 * Keeps the drawn strings as runs of fixed-width cells that do not overlap where new text lands.
 * Drawing text first cuts the cells it covers out of older runs, then extends a run or adds one; a
 * fill only cuts. lines() builds a trimmed, sorted copy and leaves the runs as they are, while the
 * generation count tells callers when to ask again.
 */
#include "platform/screen_text.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

constexpr int cell_w = 8;

// Plain division rounds toward zero, so -3 / 8 would give 0 and a box ending 3 pixels left of a
// run would take its first character. Rounding down gives -1, which leaves the run whole.
int64_t floor_div(int64_t num, int64_t den) {  // den > 0
  int64_t q = num / den;
  if (num % den != 0 && num < 0) --q;
  return q;
}

bool printable(char c) { return c > ' ' && c < 127; }

}  // namespace

void ScreenText::cut(Box box) {
  if (box.x0 > box.x1 || box.y0 > box.y1) return;
  std::vector<Run> kept;
  kept.reserve(runs_.size() + 1);
  bool changed = false;
  for (Run& r : runs_) {
    const int64_t n = static_cast<int64_t>(r.text.size());
    if (r.y > box.y1 || r.y + r.h - 1 < box.y0 || n == 0) {
      kept.push_back(std::move(r));
      continue;
    }
    // Character i covers x + 8i .. x + 8i + 7: it meets the box from
    // floor((x0 - x) / 8) to floor((x1 - x) / 8).
    const int64_t first = std::max<int64_t>(0, floor_div(int64_t{box.x0} - r.x, cell_w));
    const int64_t last = std::min<int64_t>(n - 1, floor_div(int64_t{box.x1} - r.x, cell_w));
    if (first > last) {
      kept.push_back(std::move(r));
      continue;
    }
    // The run is split around the characters hit. With five characters at x 100 and a box from 110
    // to 120, first is 1 and last is 2: character 0 stays at 100 and the last two become a run at
    // 124.
    changed = true;
    if (first > 0) kept.push_back({r.x, r.y, r.h, r.text.substr(0, std::size_t(first))});
    if (last < n - 1)
      kept.push_back({static_cast<int>(r.x + (last + 1) * cell_w), r.y, r.h, r.text.substr(std::size_t(last + 1))});
  }
  runs_ = std::move(kept);
  if (changed) ++generation_;
}

void ScreenText::paint(Box box) { cut(box); }

void ScreenText::text(int x, int y, int cell_h, std::string_view s, Ink ink, Box clip) {
  if (s.empty() || cell_h <= 0) return;
  if (int64_t{y} > clip.y1 || int64_t{y} + cell_h - 1 < clip.y0) return;
  // Only the characters with a column inside the clip box.
  const int64_t n = static_cast<int64_t>(s.size());
  const int64_t first = std::max<int64_t>(0, floor_div(int64_t{clip.x0} - x, cell_w));
  const int64_t last = std::min<int64_t>(n - 1, floor_div(int64_t{clip.x1} - x, cell_w));
  if (first > last) return;
  const auto left = static_cast<int>(x + first * cell_w);
  const std::string_view shown = s.substr(std::size_t(first), std::size_t(last - first + 1));
  const Box box{left, y, static_cast<int>(left + int64_t(shown.size()) * cell_w - 1), y + cell_h - 1};
  // The cut comes before the eraser test because erasing is just this cut, and before the join so
  // that the new cells are free.
  cut(box);
  if (ink == Ink::eraser) return;
  ++generation_;
  // Text that carries on a run (the console's echo, a menu item's letter
  // and the rest of its name) joins it.
  for (Run& r : runs_)
    if (r.y == y && r.h == cell_h && int64_t{r.x} + int64_t(r.text.size()) * cell_w == left) {
      // Only a run ending exactly where the new text starts is extended; text drawn just left of a
      // run starts its own.
      r.text.append(shown);
      return;
    }
  runs_.push_back({left, y, cell_h, std::string(shown)});
}

void ScreenText::clear() {
  if (runs_.empty()) return;
  runs_.clear();
  ++generation_;
}

std::vector<ScreenText::Line> ScreenText::lines() const {
  std::vector<Line> out;
  for (const Run& r : runs_) {
    std::string t = r.text;
    for (char& c : t)
      if (!printable(c)) c = ' ';
    const std::size_t b = t.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    const std::size_t e = t.find_last_not_of(' ');
    // Dropped leading blanks move x along: a run at 16 with two of them yields a line at 32.
    out.push_back({r.x + static_cast<int>(b) * cell_w, r.y, t.substr(b, e - b + 1)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Line& a, const Line& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return out;
}

ScreenText& screen_text() {
  static ScreenText text;
  return text;
}

}  // namespace platform
