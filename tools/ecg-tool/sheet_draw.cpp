// The lesson sheet drawn with Cairo: one routine in millimetres for the PDF,
// SVG and image surfaces, text in DejaVu Sans (fonts-dejavu-core) found
// through fontconfig. Only the ecg-tool program links this; the figures come
// ready made from sheet.cpp.
#include "tools/ecg-tool/sheet_draw.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/codes.h"
#include "tools/ecg-tool/draw_fonts.h"

namespace ecg::tool {

namespace {

using lab::calibration_mv;
using lab::calibration_s;
using lab::large_mm;
using lab::small_mm;

// The page is drawn in millimetres, so a size in points has to be converted before it reaches
// Cairo. An inch is 25.4 mm or 72 points, which makes a point about 0.353 mm and the 8.5 pt body
// text about 3 mm.
constexpr double mm_per_pt = 25.4 / 72.0;

struct Rgb {
  double r, g, b;
};
constexpr Rgb black{0, 0, 0}, grey{0.35, 0.35, 0.35};
constexpr Rgb fine_grid{1.0, 0.80, 0.80}, major_grid{0.90, 0.45, 0.45};
constexpr Rgb raw_colour{0.05, 0.05, 0.05}, noisy_colour{0.80, 0.35, 0.0}, filtered_colour{0.0, 0.30, 0.80};
constexpr Rgb response_colour{0.0, 0.55, 0.20}, mark_colour{0.55, 0.0, 0.55};

// Font sizes in points, as a printed page states them.
constexpr double title_pt = 14, body_pt = 8.5, small_pt = 7;

// Says which part of the text the given x stands for: its left end, its middle or its right end.
// Pen::box_of turns this into the left edge that is drawn from.
enum class Align { left, centre, right };

// The room kept between a label and whatever is near it, mm.
constexpr double label_gap_mm = 0.5;

// A rectangle in page millimetres. As y grows down the page, y0 is the top edge and y1 the bottom
// one.
struct Box {
  double x0, y0, x1, y1;
  // The boxes meet when they overlap on both axes after being widened by the gap. With a gap of
  // 0.5, a box ending at x = 10 meets one starting at 10.4 but not one starting at 10.5, provided
  // they also overlap in y.
  bool meets(const Box& o, double gap) const {
    return x0 < o.x1 + gap && o.x0 < x1 + gap && y0 < o.y1 + gap && o.y0 < y1 + gap;
  }
};

// One place a label may go: its baseline point and alignment.
struct Spot {
  double x, y;
  Align align = Align::left;
};

// Wraps a Cairo context that is already scaled to millimetres, and keeps account in the
// SheetLayout of what is drawn where. It takes over none of what it is given: the context, both
// font faces and the layout must outlive it. Text should go through text or place, since letters
// drawn straight on the context would be unknown to later clearance checks.
class Pen {
 public:
  Pen(cairo_t* cr, cairo_font_face_t* regular, cairo_font_face_t* bold, SheetLayout& layout)
      : cr_(cr), regular_(regular), bold_(bold), layout_(layout) {}

  void colour(Rgb c) { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }
  void width(double mm) { cairo_set_line_width(cr_, mm); }
  // The pattern stays in the context for every later stroke, so whoever sets it goes back to
  // solid() when the dashed lines are done.
  void dash(double on_mm, double off_mm) {
    const double d[2] = {on_mm, off_mm};
    cairo_set_dash(cr_, d, 2, 0);
  }
  void solid() { cairo_set_dash(cr_, nullptr, 0, 0); }

  void line(double x0, double y0, double x1, double y1) {
    // Stroking uses up the path, so each line starts from an empty one and nothing drawn earlier
    // is stroked twice.
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
    cairo_stroke(cr_);
  }
  void rectangle(double x, double y, double w, double h) {
    cairo_rectangle(cr_, x, y, w, h);
    cairo_stroke(cr_);
  }

  // An area the data is drawn in: no label may meet it.
  void data_area(const std::string& what, double x, double y, double w, double h) {
    // Only labels placed after this call are kept off the area, because clear looks at what has
    // been recorded so far. The drawing routines therefore register their area before they place
    // labels around it.
    layout_.data.push_back({what, x, y, x + w, y + h});
  }

  // The box text would take with its baseline at a spot.
  Box box_of(const Spot& at, const std::string& s, double pt, bool bold) {
    // Measuring needs the same face and size as the drawing, so the font is set first. The height
    // comes from the font's ascent and descent, not from the letters, so all strings of one size
    // get equally tall boxes. Text 10 mm wide centred at x = 50 runs from 45 to 55.
    set_font(pt, bold);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    const double w = advance(s, pt, bold);
    const double x0 = at.align == Align::left ? at.x : at.align == Align::centre ? at.x - w / 2 : at.x - w;
    return {x0, at.y - fe.ascent, x0 + w, at.y + fe.descent};
  }

  // Whether a box stays clear of every text and data area placed so far.
  bool clear(const Box& b) const {
    // Compares against every recorded text and then every data area, each with the label gap. The
    // last test also refuses a box that would stick out over the page's edge, where no gap is
    // asked for.
    for (const SheetBox& t : layout_.texts)
      if (b.meets({t.x0, t.y0, t.x1, t.y1}, label_gap_mm)) return false;
    for (const SheetBox& d : layout_.data)
      if (b.meets({d.x0, d.y0, d.x1, d.y1}, label_gap_mm)) return false;
    return b.x0 >= 0 && b.y0 >= 0 && b.x1 <= page_width_mm && b.y1 <= page_height_mm;
  }

  // Text with its baseline at y; returns its advance in mm.
  double text(double x, double y, const std::string& s, double pt, Align align = Align::left, bool bold = false) {
    // Draws without asking whether the spot is free, unlike place. That suits headings at fixed
    // positions and messages meant to lie inside a data area, which place would refuse.
    const Box b = box_of({x, y, align}, s, pt, bold);
    // Recording the box is what makes later calls of place keep away from this text.
    layout_.texts.push_back({s, b.x0, b.y0, b.x1, b.y1});
    set_font(pt, bold);
    cairo_move_to(cr_, b.x0, y);
    cairo_show_text(cr_, s.c_str());
    // Showing text leaves a current point behind it. Dropping the path keeps a following arc from
    // being joined to the end of the text by a stray line.
    cairo_new_path(cr_);
    return b.x1 - b.x0;
  }

  // The label at the first spot where it meets nothing; left out (and noted)
  // when there is none. True when placed.
  bool place(const std::string& s, double pt, std::initializer_list<Spot> spots, bool bold = false) {
    // The order of the spots is the order of preference, and the search ends at the first free
    // one. The text is then drawn with the same arguments it was measured with, so the box
    // recorded equals the box tested.
    for (const Spot& at : spots)
      if (clear(box_of(at, s, pt, bold))) {
        text(at.x, at.y, s, pt, at.align, bold);
        return true;
      }
    // The caller's layout keeps the strings that found no room, so a missing label can be noticed
    // there and not only by looking at the page.
    layout_.dropped.push_back(s);
    return false;
  }

  // Gives the distance to where the next text would start, not the width of the ink. Trailing
  // spaces count, which is why a label such as "Lead: " keeps its distance from the value written
  // after it.
  double advance(const std::string& s, double pt, bool bold = false) {
    set_font(pt, bold);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    return e.x_advance;
  }

  cairo_t* cr() { return cr_; }

 private:
  // Called before each measuring and each drawing of text, since regular and bold strings of
  // several sizes alternate on one context and the last setting would otherwise carry over.
  void set_font(double pt, bool bold) {
    cairo_set_font_face(cr_, bold ? bold_ : regular_);
    cairo_set_font_size(cr_, pt * mm_per_pt);
  }

  cairo_t* cr_;
  cairo_font_face_t* regular_;
  cairo_font_face_t* bold_;
  SheetLayout& layout_;
};

// Figures for labels: at most `decimals` decimals, no trailing zeros.
std::string figure(double v, int decimals = 2) {
  // A rounding residue such as -1e-17, left by a subtraction on an axis, becomes a plain zero, so
  // its minus sign cannot reach the label.
  if (std::fabs(v) < 1e-9) v = 0.0;
  std::string s = fixed(v, decimals);
  // Zeros are stripped only behind a decimal point: "1.50" becomes "1.5" and "2.00" becomes "2",
  // while "60" asked for with no decimals must not shrink to "6".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

// A strip on ECG paper: grid, mV and s labels, the calibration pulse, a
// trace clipped to the grid.
struct Strip {
  // Maps seconds and millivolts to the page. Time 0 lies t0_mm inside the grid's left edge, and
  // mv_high lies on its top edge with lower values further down. With mv_high 2 and 10 mm per mV,
  // a value of 1 mV is drawn 10 mm below the top. Neither mapping limits its result to the grid;
  // that is left to the caller.
  double x, y;  // top left of the grid, mm
  const Paper* paper;
  double w() const { return paper->width_mm; }
  double h() const { return paper->height_mm(); }
  double x_of(double s) const { return x + paper->t0_mm + s * paper->mm_per_s; }
  double y_of(double mv) const { return y + (paper->mv_high - mv) * paper->mm_per_mv; }
};

// `t_offset_s`: the time the grid's 0 stands for, in its labels.
void draw_grid(Pen& pen, const Strip& s, const std::string& what, double t_offset_s = 0) {
  const Paper& p = *s.paper;
  // Comes before the labels, so that none of the axis figures placed below can land on the grid.
  pen.data_area(what, s.x, s.y, s.w(), s.h());
  pen.solid();
  // The counts are rounded, not truncated: a quotient that comes out as 24.999... would otherwise
  // lose the last line of the grid.
  const int cols = static_cast<int>(std::lround(s.w() / small_mm));
  const int rows = static_cast<int>(std::lround(s.h() / small_mm));
  const int per_large = static_cast<int>(std::lround(large_mm / small_mm));
  pen.colour(fine_grid);
  pen.width(0.08);
  // Positions that are a multiple of per_large are left to the heavier lines. With 1 mm and 5 mm
  // squares, columns 0, 5, 10 and so on are skipped here. The heavy lines follow afterwards so
  // that they lie over the fine ones where they cross.
  for (int c = 0; c <= cols; ++c)
    if (c % per_large) pen.line(s.x + c * small_mm, s.y, s.x + c * small_mm, s.y + s.h());
  for (int r = 0; r <= rows; ++r)
    if (r % per_large) pen.line(s.x, s.y + r * small_mm, s.x + s.w(), s.y + r * small_mm);
  pen.colour(major_grid);
  pen.width(0.22);
  for (int c = 0; c <= cols; c += per_large) pen.line(s.x + c * small_mm, s.y, s.x + c * small_mm, s.y + s.h());
  for (int r = 0; r <= rows; r += per_large) pen.line(s.x, s.y + r * small_mm, s.x + s.w(), s.y + r * small_mm);

  // mV at every large line while they are at least 4 mm apart, else every
  // other; seconds from 0 at every large line at least 8 mm apart, else
  // every other.
  pen.colour(grey);
  const int mv_step = large_mm >= 4.0 ? per_large : 2 * per_large;
  for (int r = 0; r <= rows; r += mv_step) {
    const double mv = p.mv_high - r * small_mm / p.mm_per_mv;
    pen.place(figure(mv), small_pt, {{s.x - 1.2, s.y + r * small_mm + 0.9, Align::right}});
  }
  const double large_s = p.large_s();
  // Labels under neighbouring large lines need about 8 mm between them. At 5 mm a line, every
  // second one is labelled.
  const int s_step = p.mm_per_s * large_s >= 8.0 ? 1 : 2;
  // The small addition guards the floor against rounding: 0.6 / 0.2 gives 2.9999999999999996 in
  // doubles, and without it the third large line would go unlabelled.
  const int larges = static_cast<int>(std::floor(p.seconds / large_s + 1e-9));
  // Follows the last time label that really found room, so that the unit "s" can stand 3.2 mm to
  // the right of it. If that spot is taken, the unit goes beyond the grid's right edge.
  double last_x = s.x;
  for (int k = 0; k <= larges; k += s_step) {
    // The offset changes only the printed figure, not the position: with an offset of 10, the line
    // at 1 s into the strip is labelled 11.
    const double sec = k * large_s;
    if (pen.place(figure(sec + t_offset_s), small_pt, {{s.x_of(sec), s.y + s.h() + 3.0, Align::centre}}))
      last_x = s.x_of(sec);
  }
  pen.place("s", small_pt, {{last_x + 3.2, s.y + s.h() + 3.0, Align::left}, {s.x + s.w() + 1.2, s.y + s.h() + 3.0}});
}

// The 1 mV pulse, 0.2 s wide, from 2 mm into the strip.
void draw_calibration(Pen& pen, const Strip& s, Rgb colour) {
  // Width and height follow the paper's scales, so the pulse can be used to read the trace beside
  // it. At 25 mm/s its 0.2 s take 5 mm.
  const double x0 = s.x + 2.0, x1 = x0 + calibration_s * s.paper->mm_per_s;
  const double y0 = s.y_of(0.0), y1 = s.y_of(calibration_mv);
  pen.solid();
  pen.colour(colour);
  pen.width(0.3);
  cairo_t* cr = pen.cr();
  // The pulse is one open path, stroked once, so its corners are joined. A millimetre of zero line
  // leads in and out of it.
  cairo_move_to(cr, x0 - 1.0, y0);
  cairo_line_to(cr, x0, y0);
  cairo_line_to(cr, x0, y1);
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x1, y0);
  cairo_line_to(cr, x1 + 1.0, y0);
  cairo_stroke(cr);
}

// A bar along the grid's top or bottom edge over every stretch of samples
// a..b-1 that lies beyond it: where the trace was cut off.
template <class Value, class X>
void mark_clipped(Pen& pen, const Strip& s, Value value, std::size_t a, std::size_t b, X x_of) {
  pen.solid();
  pen.colour(mark_colour);
  pen.width(0.9);
  // Each sample out of range gets a bar one sample period wide, centred on it, so the bars of
  // neighbouring samples touch and read as one. At 125 samples/s and 25 mm/s a period is 0.2 mm
  // and half is 0.1 mm.
  const double half = 0.5 * seconds_per_sample * s.paper->mm_per_s;
  for (std::size_t n = a; n < b; ++n) {
    const double v = value(n);
    // Non-finite samples have no side to be marked on and are passed over. A value exactly on a
    // limit still counts as inside.
    if (!std::isfinite(v) || (v >= s.paper->mv_low && v <= s.paper->mv_high)) continue;
    // The offset of 0.45 mm is half the 0.9 mm pen, which keeps the whole bar inside the grid's
    // edge. No clip is active at this point, so the ends of the bar are limited to the grid by
    // hand in the next statement.
    const double y = v > s.paper->mv_high ? s.y + 0.45 : s.y + s.h() - 0.45;
    pen.line(std::max(s.x, x_of(n) - half), y, std::min(s.x + s.w(), x_of(n) + half), y);
  }
}

// A trace's pen, clipped to its grid: the caller strokes and restores.
cairo_t* begin_trace(Pen& pen, const Strip& s, Rgb colour, double width) {
  // Each call opens a cairo_save that the caller must close with cairo_restore after stroking. If
  // it is left open, the clip stays on and cuts off everything drawn later on the page. The
  // restore also brings back the colour, width and line join that were set before.
  cairo_t* cr = pen.cr();
  cairo_save(cr);
  cairo_rectangle(cr, s.x, s.y, s.w(), s.h());
  cairo_clip(cr);
  pen.solid();
  pen.colour(colour);
  pen.width(width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  return cr;
}

// Builds the whole trace as a single path and strokes it once. Values beyond the paper are not
// limited, so the line leaves the grid at its true slope and the clip cuts it.
void draw_trace(Pen& pen, const Strip& s, const Trace& t, Rgb colour) {
  cairo_t* cr = begin_trace(pen, s, colour, 0.3);
  bool open = false;
  for (std::size_t n = 0; n < t.plotted.size(); ++n) {
    const double v = t.mv(n);
    if (!std::isfinite(v)) {
      // A non-finite sample ends the current piece and the next finite one starts another. Values
      // 1, 2, NaN, 4, 5 give two separate lines, with nothing drawn across the hole.
      open = false;
      continue;
    }
    const double px = s.x_of(static_cast<double>(n) * seconds_per_sample), py = s.y_of(v);
    if (open)
      cairo_line_to(cr, px, py);
    else
      cairo_move_to(cr, px, py);
    open = true;
  }
  cairo_stroke(cr);
  cairo_restore(cr);
  // Runs after the restore, since the bars are drawn on the unclipped page and set a colour and
  // width of their own.
  mark_clipped(pen, s, [&](std::size_t n) { return t.mv(n); }, 0, t.plotted.size(),
               [&](std::size_t n) { return s.x_of(static_cast<double>(n) * seconds_per_sample); });
}

// The onset and end lines and the R circle on the grid; their labels on the
// row above it (`label_y`), each beside its mark where the others leave room.
void draw_qrs_marks(Pen& pen, const Strip& s, const QrsResult& q, double label_y) {
  pen.colour(mark_colour);
  pen.width(0.25);
  pen.dash(0.8, 0.6);
  // Both marks are sample numbers and are turned into seconds first. A line outside the grid is
  // skipped; the slack of 1e-9 keeps one that falls on the very edge.
  for (const int16_t at : {q.tim, q.jim}) {
    const double x = s.x_of(at * seconds_per_sample);
    if (x >= s.x - 1e-9 && x <= s.x + s.w() + 1e-9) pen.line(x, s.y, x, s.y + s.h());
  }
  pen.solid();
  const double onset_x = s.x_of(q.tim * seconds_per_sample), end_x = s.x_of(q.jim * seconds_per_sample);
  const double rx = s.x_of(q.rtime * seconds_per_sample);
  // An R peak beyond the paper's range is circled on the grid's edge, at the height where its
  // trace was cut off.
  const double ry = std::clamp(s.y_of(q.rmax_val), s.y, s.y + s.h());
  cairo_t* cr = pen.cr();
  // An arc is joined by a line to any current point the path still has, so the path is emptied
  // before the circle.
  cairo_new_path(cr);
  cairo_arc(cr, rx, ry, 0.9, 0, 2 * std::numbers::pi);
  cairo_stroke(cr);
  // Onset to the left of its line and end to the right, then R where they
  // leave room.
  pen.place("onset", small_pt,
            {{onset_x - 0.6, label_y, Align::right}, {onset_x, label_y, Align::centre}, {onset_x + 0.6, label_y}});
  pen.place("end", small_pt, {{end_x + 0.6, label_y}, {end_x, label_y, Align::centre}, {end_x - 0.6, label_y, Align::right}});
  // Comes last of the three, so it has to give way to the other two. It tries its own place first,
  // then steps 0.6, 3, 6 and 9 mm away, each time to the right before the left.
  pen.place("R", small_pt,
            {{rx, label_y, Align::centre},
             {rx + 0.6, label_y},
             {rx - 0.6, label_y, Align::right},
             {rx + 3, label_y},
             {rx - 3, label_y, Align::right},
             {rx + 6, label_y},
             {rx - 6, label_y, Align::right},
             {rx + 9, label_y},
             {rx - 9, label_y, Align::right}},
            true);
}

// The spectrum plot: dB re 1 mV on the left, |H| on its own axis on the right.
struct Plot {
  double x, y, w, h;
  // The top must be greater than the bottom, since y_of_db divides by their difference. With a
  // range of 0 to -80 dB on a height of 86 mm, -20 dB lies 21.5 mm below the top.
  double db_top, db_bottom;
  double hz_max = 62.5, h_max = 1.2;
  double x_of(double hz) const { return x + hz / hz_max * w; }
  // Limiting the value puts everything under the axis on the bottom edge, minus infinity included,
  // so a very small bin still gives a point that can be drawn.
  double y_of_db(double db) const { return y + (db_top - std::clamp(db, db_bottom, db_top)) / (db_top - db_bottom) * h; }
  double y_of_h(double g) const { return y + (h_max - std::clamp(g, 0.0, h_max)) / h_max * h; }
};

// The number n is the length of the transform, from which a bin's frequency follows, and not the
// number of values in ys. Heights are limited by the plot's own mappings, but frequencies are not:
// anything beyond hz_max is kept out by the clip alone.
void curve(Pen& pen, const Plot& p, const std::vector<double>& ys, int n, Rgb colour, double width, bool is_db) {
  cairo_t* cr = pen.cr();
  cairo_save(cr);
  cairo_rectangle(cr, p.x, p.y, p.w, p.h);
  cairo_clip(cr);
  pen.colour(colour);
  pen.width(width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (std::size_t k = 0; k < ys.size(); ++k) {
    const int bin = static_cast<int>(k);
    const double x = p.x_of(bin_hz(bin, n));
    const double y = is_db ? p.y_of_db(amplitude_db(ys[k], bin, n)) : p.y_of_h(ys[k]);
    if (k == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The rows above the plot: axis titles and band-edge labels.
constexpr double above_row1 = 1.6, above_row2 = 5.4;

// Draws from the back to the front: guide lines, curves, the response, the frame and then the band
// edges. Labels are placed along the way, and each has to fit in with those before it, so changing
// the order can change which ones are left out.
void draw_spectrum(Pen& pen, const SheetData& d, const Plot& p) {
  pen.data_area("spectrum plot", p.x, p.y, p.w, p.h);
  pen.solid();
  pen.colour(Rgb{0.85, 0.85, 0.85});
  pen.width(0.1);
  // Counted steps: a float that stops growing can never hold the loop.
  const int db_lines = static_cast<int>(std::lround(db_axis_depth / 10));
  // Lines run upwards from the bottom in steps of 10 dB, both ends included: a depth of 80 dB
  // gives nine lines.
  for (int k = 0; k <= db_lines; ++k) {
    const double y = p.y_of_db(p.db_bottom + 10.0 * k);
    pen.line(p.x, y, p.x + p.w, y);
  }
  for (int hz = 0; hz <= 60; hz += 5) pen.line(p.x_of(hz), p.y, p.x_of(hz), p.y + p.h);

  pen.colour(grey);
  for (int k = 0; k <= db_lines; ++k) {
    const double db = p.db_bottom + 10.0 * k;
    pen.place(figure(db, 0), small_pt, {{p.x - 1.6, p.y_of_db(db) + 0.9, Align::right}});
  }
  pen.place("dB re 1 mV", small_pt, {{p.x - 10, p.y - above_row2}});
  // Nyquist first; 60 Hz would crowd it.
  pen.place("62.5", small_pt, {{p.x + p.w, p.y + p.h + 3.4, Align::centre}});
  for (int hz = 0; hz <= 50; hz += 10)
    pen.place(std::to_string(hz), small_pt, {{p.x_of(hz), p.y + p.h + 3.4, Align::centre}});
  pen.place("frequency, Hz (125 samples/s)", small_pt, {{p.x + p.w / 2, p.y + p.h + 7.4, Align::centre}});

  const int n = d.samples;
  // With no curve to show, a message takes its place. It is written with text because it lies
  // inside the registered plot area, where place finds no free spot.
  if (d.spectrum.empty) {
    pen.colour(mark_colour);
    pen.text(p.x + p.w / 2, p.y + p.h / 2, "Nothing to plot: every bin of the three strips is 0", body_pt,
             Align::centre, true);
    pen.text(p.x + p.w / 2, p.y + p.h / 2 + 4.0, "(a flat lead, or a lead of one sample)", small_pt, Align::centre);
  } else {
    // Later curves cover earlier ones, so the filtered spectrum stays visible where all three
    // coincide.
    curve(pen, p, d.raw.magnitude, n, raw_colour, 0.22, true);
    curve(pen, p, d.noisy.magnitude, n, noisy_colour, 0.22, true);
    curve(pen, p, d.filtered.magnitude, n, filtered_colour, 0.22, true);
  }

  // An empty response means there is nothing to draw on the right-hand axis, so the axis itself is
  // left out too.
  if (!d.filtering.applied.empty()) {
    // |H| axis.
    pen.colour(response_colour);
    for (int step = 1; step <= 6; ++step) {
      // Computed from a counter, so no error adds up. The six steps run from 0.2 to 1.2, the top
      // of the axis; 0 gets no figure.
      const double g = step * 0.2;
      pen.place(figure(g, 1), small_pt, {{p.x + p.w + 1.2, p.y_of_h(g) + 0.9}});
    }
    pen.place("|H|", small_pt, {{p.x + p.w + 1.2, p.y - above_row2}}, true);
    // Half gain, where the designs put their band edges (the legend says so).
    pen.colour(response_colour);
    pen.width(0.15);
    pen.dash(0.4, 0.6);
    pen.line(p.x, p.y_of_h(0.5), p.x + p.w, p.y_of_h(0.5));
    pen.solid();
    curve(pen, p, d.filtering.applied, n, response_colour, 0.45, false);
  }
  // The frame is drawn after the curves so that it covers the places where they touch the plot's
  // edge.
  pen.colour(black);
  pen.width(0.2);
  pen.solid();
  pen.rectangle(p.x, p.y, p.w, p.h);

  // The band edges of every design that is run, labelled above the plot.
  for (const SheetPass& pass : d.filtering.passes)
    for (int e = 0; e < pass.edges.count; ++e) {
      // Edges are stored as angular frequencies and converted for both position and label. Three
      // significant digits are printed: 12.34 gives "12.3 Hz" and 0.5 gives "0.5 Hz".
      const double hz = rad_to_hz(pass.edges.w[e]);
      const double x = p.x_of(hz);
      pen.colour(response_colour);
      pen.width(0.25);
      pen.dash(1.2, 0.8);
      pen.line(x, p.y, x, p.y + p.h);
      pen.solid();
      char label[32];
      std::snprintf(label, sizeof label, "%.3g Hz", hz);
      // The lower edge of a pair goes to the left of its line, the upper to
      // the right, so the two stay apart; then the row above.
      const bool lower = pass.edges.count == 2 && e == 0;
      const Align first = lower ? Align::right : Align::left;
      const Align second = lower ? Align::left : Align::right;
      const double dx = lower ? -0.8 : 0.8;
      // All three alignments are tried in the lower row before the upper one, which the axis
      // titles already share. Labels of earlier passes keep their places, so a crowded later one
      // may be dropped although its line is drawn.
      pen.place(label, small_pt,
                {{x + dx, p.y - above_row1, first},
                 {x, p.y - above_row1, Align::centre},
                 {x - dx, p.y - above_row1, second},
                 {x + dx, p.y - above_row2, first},
                 {x, p.y - above_row2, Align::centre},
                 {x - dx, p.y - above_row2, second}},
                true);
    }
}

// The sample line is 7 mm long and 1 mm above the baseline, level with the middle of the letters.
// The label starts 2 mm after it.
void legend_line(Pen& pen, double x, double y, Rgb colour, double width, bool dashed, const std::string& label) {
  pen.colour(colour);
  pen.width(width);
  if (dashed)
    pen.dash(1.2, 0.8);
  else
    pen.solid();
  pen.line(x, y - 1.0, x + 7, y - 1.0);
  pen.solid();
  pen.colour(black);
  pen.text(x + 9, y, label, body_pt);
}

// The line across the page's foot, the warning, and what made the page.
void footer(Pen& pen, double left, double right, const char* made_with) {
  // Heights are counted back from the bottom of the page and not from the content above, so the
  // foot stays put whatever the page holds. Content is not checked against it.
  pen.colour(black);
  pen.width(0.3);
  pen.line(left, page_height_mm - 10, right, page_height_mm - 10);
  pen.text(page_width_mm / 2, page_height_mm - 5.5, "Teaching aid, not for clinical use", body_pt + 1, Align::centre,
           true);
  pen.colour(grey);
  pen.text(right, page_height_mm - 5.5, made_with, small_pt, Align::right);
}

// Text at fixed positions is written with text, and labels that may be left out go through place,
// which avoids only what is already there. Moving a fixed text behind a placed label can therefore
// make the two overlap.
void draw_page(cairo_t* cr, Pen& pen, const SheetData& d) {
  // The background is painted because an image surface starts out black and a PDF or SVG page has
  // no colour of its own.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // Butt caps end a line exactly at its coordinates. Other caps would lengthen the clipping bars
  // and ticks by half their width.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);

  constexpr double left = 12, right = page_width_mm - 12;
  // Heading.
  pen.colour(black);
  pen.text(left, 17, "ECG lesson sheet: noise, filter and spectra", title_pt, Align::left, true);
  const std::string file = text_safe(std::filesystem::path(d.file).filename().string());
  pen.text(right, 17,
           "file " + file + ", record " + std::to_string(d.record) + " of " + std::to_string(d.records), body_pt,
           Align::right, true);
  const std::string who = text_safe(d.name) + ", " + lab::age_text(d.age) + ", " + lab::sex_text(d.sex);
  double x = left;
  // Each text returns its advance, and adding it to x makes the next one follow directly. The same
  // running x is used for every line of mixed bold and regular text.
  x += pen.text(x, 23.5, "Diagnosis: ", body_pt, Align::left, true);
  pen.text(x, 23.5, who, body_pt);
  struct Field {
    const char* label;
    std::string value;
  };
  const Field fields[] = {{"Lead: ", d.lead_text}, {"Noise: ", d.noise_text}, {"Filter: ", d.filter_text}};
  x = left;
  for (const Field& f : fields) {
    x += pen.text(x, 28.5, f.label, body_pt, Align::left, true);
    x += pen.text(x, 28.5, f.value, body_pt) + 6;
  }
  x = left;
  x += pen.text(x, 33.5, "Filtering: ", body_pt, Align::left, true);
  x += pen.text(x, 33.5, d.passes_text, body_pt) + 6;
  x += pen.text(x, 33.5, "Seed: ", body_pt, Align::left, true);
  pen.text(x, 33.5, std::to_string(d.seed) + " (the clock, fixed for the run)", body_pt);
  pen.width(0.3);
  pen.line(left, 36, right, 36);

  // The three strips.
  const Paper& paper = d.paper;
  const double grid_x = left + 12;
  char speed[96];
  std::snprintf(speed, sizeof speed, "%s mm/s   %s mm/mV", figure(paper.mm_per_s, 1).c_str(),
                figure(paper.mm_per_mv, 1).c_str());
  pen.colour(black);
  const double speed_w = pen.text(grid_x, 41, speed, body_pt + 1, Align::left, true);
  pen.colour(grey);
  // Gives what one small and one large square stand for at this paper's scales. At 25 mm/s and 10
  // mm/mV, 1 mm is 0.04 s and 0.1 mV, and 5 mm is 0.2 s and 0.5 mV.
  const std::string squares = "squares 1 mm: " + figure(small_mm / paper.mm_per_s, 3) + " s, " +
                              figure(small_mm / paper.mm_per_mv, 3) + " mV; 5 mm: " + figure(paper.large_s(), 3) +
                              " s, " + figure(paper.large_mv(), 3) + " mV";
  pen.place(squares, small_pt, {{grid_x + speed_w + 3, 41}});

  const std::string lead = std::string("lead ") + lead_name(d.codes.leadz);
  char qrs[160];
  std::snprintf(qrs, sizeof qrs, "R %s mV at %s s, QRS width %s s", fixed(d.qrs.rmax_val, 2).c_str(),
                fixed(d.qrs.rtime_val, 3).c_str(), fixed(d.qrs.width_s, 3).c_str());
  // Texts and colour for one strip. The trace is only pointed to and stays in the SheetData, which
  // has to live until the strips are drawn.
  struct StripText {
    std::string title, note;
    const Trace* trace;
    Rgb colour;
  };
  const StripText strips[3] = {
      {"Raw " + lead, qrs, &d.raw, raw_colour},
      {"With noise: " + d.noise_text, "", &d.noisy, noisy_colour},
      {"Filtered: " + d.filter_text, d.filtering.passes.empty() ? "no filtering pass" : "as Simulate plots it", &d.filtered,
       filtered_colour},
  };
  // The upper edge of the current strip's block, moved down after each one. With grids 30 mm high,
  // the first grid starts at 52.5, the second at 93.9 and the third at 135.3.
  double top = 43;
  for (int k = 0; k < 3; ++k) {
    // The raw strip keeps a row above its grid for the QRS labels.
    const double grid_top = top + (k == 0 ? 9.5 : 6.6);
    const Strip s{grid_x, grid_top, &paper};
    pen.colour(strips[k].colour);
    // A title too long for the strip in the body size takes the small one.
    const double title_pt = pen.advance(strips[k].title, body_pt, true) <= s.w() ? body_pt : small_pt;
    const double title_w = pen.text(grid_x, top + 3.2, strips[k].title, title_pt, Align::left, true);
    const bool bold_note = k == 0;
    pen.colour(k == 0 ? mark_colour : grey);
    // The note shares the title's row and is tried only if 3 mm remain between them. Otherwise it
    // is skipped before place is asked, so the layout's dropped list does not mention it.
    if (title_w + 3 + pen.advance(strips[k].note, body_pt, bold_note) <= s.w())
      pen.place(strips[k].note, body_pt, {{grid_x + s.w(), top + 3.2, Align::right}}, bold_note);
    pen.colour(grey);
    pen.place("mV", small_pt, {{grid_x - 1.2, top + 3.2, Align::right}});
    // The grid comes first, so that pulse and trace lie over it and its area is known to every
    // label that follows. The QRS marks come last, on top of the trace.
    draw_grid(pen, s, "strip " + std::to_string(k + 1));
    draw_calibration(pen, s, strips[k].colour);
    draw_trace(pen, s, *strips[k].trace, strips[k].colour);
    if (k == 0) draw_qrs_marks(pen, s, d.qrs, grid_top - 1.8);
    top = grid_top + s.h() + 4.8;
  }
  if (paper.clipped) {
    pen.colour(mark_colour);
    pen.place("values outside the strips are cut off (the bars at a strip's edge)", small_pt, {{grid_x, top + 2.5}});
  }

  // The spectra.
  const double plot_x = grid_x + paper.width_mm + 22;
  // The plot takes the width the strips leave. The space on its left holds the dB figures, and the
  // 12 mm on its right the |H| figures. The heading's baseline at 41 and the plot's top at 54
  // leave room for the two label rows between them.
  const Plot plot{plot_x, 54, right - 12 - plot_x, 86, d.spectrum.top_db, d.spectrum.bottom_db};
  pen.colour(black);
  pen.text(plot.x - 10, 41, "Spectra: the program's dft of each strip (" + std::to_string(d.samples) +
               (d.samples == 1 ? " point)" : " points)"),
           body_pt + 1, Align::left, true);
  draw_spectrum(pen, d, plot);

  // Legend: |H| and the band edges only when a filter runs.
  const bool filtered = !d.filtering.passes.empty();
  // Starts below the frequency figures and the axis title, which take the first 7.4 mm under the
  // plot. From here on ly moves down with each row, so rows that are left out close up.
  double ly = plot.y + plot.h + 12;
  const double lx = plot.x - 10;
  pen.colour(black);
  pen.text(lx, ly, "Legend", body_pt, Align::left, true);
  ly += 5;
  legend_line(pen, lx, ly, raw_colour, 0.4, false, "raw lead (no noise, no filter)");
  legend_line(pen, lx + 62, ly, mark_colour, 0.3, true, "QRS onset and end; R peak");
  ly += 4.5;
  legend_line(pen, lx, ly, noisy_colour, 0.4, false, "with noise");
  legend_line(pen, lx + 62, ly, black, 0.3, false, "1 mV calibration pulse, 0.2 s");
  ly += 4.5;
  legend_line(pen, lx, ly, filtered_colour, 0.4, false, filtered ? "filtered and smoothed" : "no filter: as with noise");
  // Two of these entries share a new row, so ly advances only in this branch and the text below
  // moves up when no filter runs.
  if (filtered) {
    legend_line(pen, lx + 62, ly, response_colour, 0.5, false, "|H|: the response of the passes run");
    ly += 4.5;
    legend_line(pen, lx, ly, response_colour, 0.3, true, "band edge of the design");
    legend_line(pen, lx + 62, ly, response_colour, 0.15, true, "|H| = 0.5 (-6 dB)");
  }
  ly += 6;
  pen.colour(grey);
  if (filtered) {
    pen.text(lx, ly, "Bin 0 (the mean) always passes: the pass multiplies bins 1 to N-1 only.", small_pt);
    ly += 3.5;
  }
  pen.text(lx, ly, "dB: the amplitude of each bin's sinusoid against 1 mV.", small_pt);

  ly += 6;
  pen.colour(black);
  x = lx;
  x += pen.text(x, ly, "QRS of the raw lead (Detect QRS): ", body_pt, Align::left, true);
  pen.text(x, ly, d.normal ? "Normal" : "Abnormal", body_pt, Align::left, true);
  ly += 4.5;
  char line[200];
  // The temporary strings behind c_str() live until the end of the whole statement, so passing
  // them straight to snprintf is valid. The result is cut at the buffer's size if it is longer.
  std::snprintf(line, sizeof line, "R amplitude %s mV at %s s; QRS width %s s", fixed(d.qrs.rmax_val, 2).c_str(),
                fixed(d.qrs.rtime_val, 3).c_str(), fixed(d.qrs.width_s, 3).c_str());
  pen.text(lx, ly, line, body_pt);
  ly += 4.5;
  // Onset and end are sample numbers, printed both as they are and in seconds. At 125 samples/s,
  // sample 50 is 0.400 s.
  std::snprintf(line, sizeof line, "onset %s s, end %s s (samples %d to %d)",
                fixed(d.qrs.tim * seconds_per_sample, 3).c_str(), fixed(d.qrs.jim * seconds_per_sample, 3).c_str(),
                d.qrs.tim, d.qrs.jim);
  pen.text(lx, ly, line, body_pt);

  footer(pen, left, right, "made with ecg-tool sheet");
}

// One row of a rhythm page: the stretch t0..t1 s of the joined records.
struct Row {
  // The strip's time 0 stands for t0, so every time from the joined records has t0 subtracted
  // before it goes to x_of.
  Strip strip;
  double t0, t1;
};

void draw_rhythm_trace(Pen& pen, const Row& row, const lab::RhythmStrip& st, Rgb colour) {
  const Strip& s = row.strip;
  cairo_t* cr = begin_trace(pen, s, colour, 0.25);
  // The first sample at or after t0, and below it one past the last sample at or before t1. At 125
  // samples/s, 10 s to 20 s gives 1250 up to but not including 2501, so sample 2500 ends this row
  // and also starts the next. The slack of 1e-9 keeps a boundary sample that rounding has moved,
  // and b is limited to the samples there are.
  const auto a = static_cast<std::size_t>(std::ceil(row.t0 / seconds_per_sample - 1e-9));
  const auto b = std::min(st.mv.size(), static_cast<std::size_t>(std::floor(row.t1 / seconds_per_sample + 1e-9)) + 1);
  const auto x_of = [&](std::size_t n) { return s.x_of(static_cast<double>(n) * seconds_per_sample - row.t0); };
  bool open = false;
  // Walks along the joins together with n and only moves forward, so the joins must be in
  // ascending order. An entry is the number of the first sample after the join, and gap holds one
  // flag for each entry.
  std::size_t join = 0;
  for (std::size_t n = a; n < b; ++n) {
    while (join < st.joins.size() && static_cast<std::size_t>(st.joins[join]) < n) ++join;
    // The trace breaks at a gap: what follows is not what came before.
    if (join < st.joins.size() && static_cast<std::size_t>(st.joins[join]) == n && st.gap[join]) open = false;
    const double v = st.mv[n];
    if (!std::isfinite(v)) {
      open = false;
      continue;
    }
    if (open)
      cairo_line_to(cr, x_of(n), s.y_of(v));
    else
      cairo_move_to(cr, x_of(n), s.y_of(v));
    open = true;
  }
  cairo_stroke(cr);
  cairo_restore(cr);
  mark_clipped(pen, s, [&](std::size_t n) { return st.mv[n]; }, a, b, x_of);
  // Each gap: a dashed line across the grid, named above it.
  for (std::size_t k = 0; k < st.joins.size(); ++k) {
    const double at = static_cast<double>(st.joins[k]) * seconds_per_sample;
    // Both ends of the row count, so a gap exactly on the boundary between two rows is marked in
    // both.
    if (!st.gap[k] || at < row.t0 || at > row.t1) continue;
    pen.colour(mark_colour);
    pen.width(0.3);
    pen.dash(1.0, 0.8);
    pen.line(s.x_of(at - row.t0), s.y, s.x_of(at - row.t0), s.y + s.h());
    pen.solid();
  }
}

void draw_rhythm_page(cairo_t* cr, Pen& pen, const lab::RhythmPage& page) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  constexpr double left = 12, right = page_width_mm - 12;
  const lab::Rhythm& r = page.rhythm;
  const Paper& paper = page.paper;

  pen.colour(black);
  pen.text(left, 17, "ECG rhythm strip", title_pt, Align::left, true);
  const std::string file = text_safe(std::filesystem::path(page.file).filename().string());
  pen.text(right, 17,
           "file " + file + ", " + std::to_string(r.strip.records) + (r.strip.records == 1 ? " record" : " records") +
               " end to end (" + figure(r.strip.seconds(), 2) + " s)",
           body_pt, Align::right, true);
  std::string leads;
  for (int16_t l : page.leads) leads += (leads.empty() ? "" : ", ") + std::string(lead_name(l));
  // Used twice: for the scales here and for the RR figures at the foot. Each text is written out
  // before the buffer is filled again.
  char line[240];
  std::snprintf(line, sizeof line, "%s s to %s s;   %s mm/s, %s mm/mV;   squares 1 mm: %s s, %s mV; 5 mm: %s s, %s mV",
                figure(r.from_s, 3).c_str(), figure(r.to_s, 3).c_str(),
                figure(paper.mm_per_s, 1).c_str(), figure(paper.mm_per_mv, 1).c_str(),
                figure(small_mm / paper.mm_per_s, 3).c_str(), figure(small_mm / paper.mm_per_mv, 3).c_str(),
                figure(paper.large_s(), 3).c_str(), figure(paper.large_mv(), 3).c_str());
  double x = left;
  x += pen.text(x, 23.5, (page.leads.size() == 1 ? "Lead " : "Leads ") + leads + ", ", body_pt, Align::left, true);
  pen.text(x, 23.5, line, body_pt);
  x = left;
  x += pen.text(x, 28.5, "Beats: ", body_pt, Align::left, true);
  if (r.source == lab::BeatSource::truth)
    pen.text(x, 28.5,
             "from the truth file " + text_safe(std::filesystem::path(page.truth_file).filename().string()) +
                 " (N normal, V ventricular, A atrial premature...)",
             body_pt);
  else
    pen.text(x, 28.5,
             std::string("by the ") + lab::rhythm_detector_name +
                 " (Pan & Tompkins, IEEE Trans. Biomed. Eng. 32(3), 1985), not Detect QRS",
             body_pt);
  // The gaps in the stretch, said.
  std::string gaps;
  // Counts every gap in the stretch, while only the first six are named. Eight gaps give six times
  // followed by "...".
  int64_t gap_count = 0;
  for (std::size_t k = 0; k < r.strip.joins.size(); ++k) {
    const double at = static_cast<double>(r.strip.joins[k]) * seconds_per_sample;
    if (!r.strip.gap[k] || at < r.from_s || at > r.to_s) continue;
    if (++gap_count <= 6) gaps += (gaps.empty() ? "" : ", ") + figure(at, 2) + " s";
  }
  pen.colour(gap_count ? mark_colour : grey);
  pen.text(left, 33.5,
           gap_count ? "Records that do not follow each other, joined at " + gaps + (gap_count > 6 ? "..." : "") +
                           ": a gap (dashed), the trace broken and no RR across it"
           : r.source == lab::BeatSource::truth
               ? "Every join in the stretch continues the recording, as the truth file's start times say"
               : "No join in the stretch looks like a gap (judged from the samples: the same name, no step larger "
                 "than those inside the records)",
           small_pt);
  pen.colour(black);
  pen.width(0.3);
  pen.line(left, 36, right, 36);

  const int rows = page.rows_per_lead();
  const double grid_x = left + 12;
  double top = 39;
  // Strips and leads run in parallel, entry l of one belonging to entry l of the other. All rows
  // of one lead are drawn before the next lead begins.
  for (std::size_t l = 0; l < page.strips.size(); ++l) {
    const bool first = l == 0;
    for (int k = 0; k < rows; ++k) {
      // The last row ends with the stretch: 0 s to 25 s in rows of 10 s gives 0 to 10, 10 to 20
      // and 20 to 25. Its grid is as wide as the others, because the paper sets the width.
      const double t0 = r.from_s + k * page.row_s, t1 = std::min(r.to_s, t0 + page.row_s);
      // The first lead's rows keep a line for the beats' types.
      const double grid_top = top + (first ? 8.0 : 5.0);
      const Row row{{grid_x, grid_top, &paper}, t0, t1};
      pen.colour(grey);
      pen.place("mV", small_pt, {{grid_x - 1.2, grid_top - 3.0, Align::right}});
      // Passing t0 makes the time labels count on from row to row, although each strip's own time
      // starts again at 0.
      draw_grid(pen, row.strip, "row " + std::string(lead_name(page.leads[l])) + " " + std::to_string(k + 1), t0);
      draw_calibration(pen, row.strip, black);
      draw_rhythm_trace(pen, row, page.strips[l], first ? raw_colour : filtered_colour);
      // The beats: a tick at the grid's top, the type above it.
      for (const lab::RhythmBeat& b : r.beats) {
        // A beat exactly on the boundary between two rows gets its tick in both, just as the
        // boundary sample is drawn in both.
        if (b.time_s < t0 || b.time_s > t1) continue;
        const double bx = row.strip.x_of(b.time_s - t0);
        pen.colour(mark_colour);
        pen.width(0.35);
        pen.line(bx, grid_top, bx, grid_top + 2.0);
        if (first && r.source == lab::BeatSource::truth)
          pen.place(text_safe(b.type), small_pt, {{bx, grid_top - 1.4, Align::centre}});
      }
      // The row's title where the beats' types leave room.
      pen.colour(first ? raw_colour : grey);
      const std::string title = std::string("Lead ") + lead_name(page.leads[l]);
      pen.text(grid_x, top + 3.2, title, body_pt, Align::left, true);
      // Leaves room for the time labels under the grid. The first lead adds another 8.5 mm for its
      // two RR rows before the next block starts.
      double bottom = grid_top + row.strip.h() + 4.0;
      if (first) {
        // RR under the row, at the middle of each interval.
        pen.colour(grey);
        pen.place("RR ms", small_pt, {{grid_x - 1.2, bottom + 3.0, Align::right}});
        pen.place("/min", small_pt, {{grid_x - 1.2, bottom + 7.0, Align::right}});
        pen.colour(black);
        for (std::size_t j = 0; j < r.rr.rr_ms.size(); ++j) {
          // Intervals are stored by their end and length, so the start has to be worked out. An
          // end of 2.0 s and 800 ms give a start of 1.2 s and a middle of 1.6 s.
          const double end = r.rr.end_s[j], start = end - r.rr.rr_ms[j] / 1000;
          const double mid = (start + end) / 2;
          // The end of a row is excluded here, so an interval is labelled once, in the row holding
          // its middle, even if it reaches into the next. The last row adds a little slack, so a
          // middle at the very end of the stretch is not lost.
          if (mid < t0 || mid >= t1 + (t1 >= r.to_s ? 1e-9 : 0)) continue;
          const double mx = row.strip.x_of(mid - t0);
          pen.place(fixed(r.rr.rr_ms[j], 0), small_pt, {{mx, bottom + 3.0, Align::centre}});
          pen.place(fixed(r.rr.rate_bpm[j], 0), small_pt, {{mx, bottom + 7.0, Align::centre}});
        }
        bottom += 8.5;
      }
      top = bottom + 2.5;
    }
  }

  // The RR figures over the stretch.
  double y = std::max(top + 3.0, 186.0);
  pen.colour(black);
  x = left;
  x += pen.text(x, y, "RR intervals", body_pt, Align::left, true);
  // A figure that could not be worked out is an empty optional and is printed as a dash, so it
  // cannot be taken for 0 ms.
  const auto ms = [](const std::optional<double>& v) { return v ? fixed(*v, 0) + " ms" : std::string("-"); };
  // The figures are headed with the first lead, so page.leads must not be empty.
  std::snprintf(line, sizeof line,
                " of lead %s from %s s to %s s: %zu, mean %s (%s /min), SD %s, RMSSD %s", lead_name(page.leads.front()),
                figure(r.from_s, 3).c_str(), figure(r.to_s, 3).c_str(), r.rr.rr_ms.size(), ms(r.rr.mean_ms).c_str(),
                r.rr.mean_rate_bpm ? fixed(*r.rr.mean_rate_bpm, 1).c_str() : "-", ms(r.rr.sd_ms).c_str(),
                ms(r.rr.rmssd_ms).c_str());
  pen.text(x, y, line, body_pt);
  y += 4.5;
  pen.colour(grey);
  pen.text(left, y,
           paper.clipped ? "Values outside the rows are cut off: the bars at a row's edge mark them."
                         : "SD: how much the intervals vary; RMSSD: how much each differs from the one before.",
           small_pt);

  footer(pen, left, right, "made with ecg-tool sheet --rhythm");
}

// Cairo calls this for each piece of output, with the FILE as its closure. A short write is
// reported as an error, which Cairo keeps as its status. The stream is not closed here and stays
// with whoever opened it.
cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
  auto* f = static_cast<std::FILE*>(closure);
  return std::fwrite(data, 1, length, f) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}


// One page drawn by `draw(cr, pen)` onto a surface of `format` writing to `f`.
template <class Draw>
bool draw_one_page(const char* title, SheetFormat format, int scale, std::FILE* f, SheetLayout* layout, std::string& why,
                   Draw draw) {
  // Declared before anything that uses the fonts, so the faces outlive the Pen, which only borrows
  // them. If they cannot be had, the function ends before any surface is made or a byte is
  // written.
  const PageFaces faces(why);
  if (!faces.ok()) return false;
  const double pt_w = page_width_mm / mm_per_pt, pt_h = page_height_mm / mm_per_pt;
  cairo_surface_t* surface = nullptr;
  // PDF and SVG surfaces are measured in points, about 2.835 to the millimetre. The PNG case
  // replaces this with its pixels per millimetre, the only place where the scale argument counts.
  double units_per_mm = 1 / mm_per_pt;
  switch (format) {
    case SheetFormat::pdf:
      surface = cairo_pdf_surface_create_for_stream(write_to, f, pt_w, pt_h);
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title);
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "ecg-tool sheet");
      break;
    case SheetFormat::svg: surface = cairo_svg_surface_create_for_stream(write_to, f, pt_w, pt_h); break;
    case SheetFormat::png:
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, png_width_px(scale), png_height_px(scale));
      units_per_mm = png_px_per_mm * scale;
      break;
  }
  // Cairo keeps the first error in the context and ignores the drawing calls that follow. A
  // surface that could not be made therefore needs no test here; it shows in the status read after
  // drawing.
  cairo_t* cr = cairo_create(surface);
  // From here on one unit is one millimetre on all three kinds of surface, which lets a single
  // drawing routine serve them all.
  cairo_scale(cr, units_per_mm, units_per_mm);
  // Takes the record of boxes when the caller passes no layout. The Pen needs one in any case,
  // because place depends on it.
  SheetLayout here;
  Pen pen(cr, faces.regular, faces.bold, layout ? *layout : here);
  draw(cr, pen);
  cairo_show_page(cr);
  // Read before the context is destroyed, as its error would be gone with it.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // An image surface writes nothing by itself. It is encoded only after drawing succeeded, and
  // before the surface is finished and can no longer be used.
  if (status == CAIRO_STATUS_SUCCESS && format == SheetFormat::png)
    status = cairo_surface_write_to_png_stream(surface, write_to, f);
  // Finishing writes the rest of a PDF or SVG; Cairo may not pass on a
  // failed write of it, the stream does.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  // Bytes may still wait in the stream's buffer, so a full disk can show up only on flushing. An
  // earlier error is kept, since each check runs only while the status is still success.
  if (status == CAIRO_STATUS_SUCCESS && (std::fflush(f) != 0 || std::ferror(f))) status = CAIRO_STATUS_WRITE_ERROR;
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    why = cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace

// On failure it returns false with the reason in why, and part of the output may already be in f.
// The layout may be null.
bool draw_sheet(const SheetData& d, SheetFormat format, int scale, std::FILE* f, SheetLayout* layout,
                std::string& why) {
  return draw_one_page("ECG lesson sheet", format, scale, f, layout, why,
                       [&](cairo_t* cr, Pen& pen) { draw_page(cr, pen, d); });
}

// Shares the setup, error handling and optional layout with draw_sheet; only the title and the
// routine that fills the page differ.
bool draw_rhythm(const lab::RhythmPage& page, SheetFormat format, int scale, std::FILE* f, SheetLayout* layout,
                 std::string& why) {
  return draw_one_page("ECG rhythm strip", format, scale, f, layout, why,
                       [&](cairo_t* cr, Pen& pen) { draw_rhythm_page(cr, pen, page); });
}

}  // namespace ecg::tool
