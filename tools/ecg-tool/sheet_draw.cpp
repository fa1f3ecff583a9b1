// The lesson sheet drawn with Cairo: one routine in millimetres for the PDF,
// SVG and image surfaces, text in DejaVu Sans (fonts-dejavu-core) found
// through fontconfig. Only the ecg-tool program links this; the figures come
// ready made from sheet.cpp.
#include "tools/ecg-tool/sheet_draw.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/codes.h"

namespace ecg::tool {

namespace {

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

enum class Align { left, centre, right };

class Pen {
 public:
  Pen(cairo_t* cr, cairo_font_face_t* regular, cairo_font_face_t* bold) : cr_(cr), regular_(regular), bold_(bold) {}

  void colour(Rgb c) { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }
  void width(double mm) { cairo_set_line_width(cr_, mm); }
  void dash(double on_mm, double off_mm) {
    const double d[2] = {on_mm, off_mm};
    cairo_set_dash(cr_, d, 2, 0);
  }
  void solid() { cairo_set_dash(cr_, nullptr, 0, 0); }

  void line(double x0, double y0, double x1, double y1) {
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
    cairo_stroke(cr_);
  }
  void rectangle(double x, double y, double w, double h) {
    cairo_rectangle(cr_, x, y, w, h);
    cairo_stroke(cr_);
  }

  // Text with its baseline at y; returns its advance in mm.
  double text(double x, double y, const std::string& s, double pt, Align align = Align::left, bool bold = false) {
    cairo_set_font_face(cr_, bold ? bold_ : regular_);
    cairo_set_font_size(cr_, pt * mm_per_pt);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    const double dx = align == Align::left ? 0.0 : align == Align::centre ? e.x_advance / 2 : e.x_advance;
    cairo_move_to(cr_, x - dx, y);
    cairo_show_text(cr_, s.c_str());
    cairo_new_path(cr_);
    return e.x_advance;
  }
  double advance(const std::string& s, double pt, bool bold = false) {
    cairo_set_font_face(cr_, bold ? bold_ : regular_);
    cairo_set_font_size(cr_, pt * mm_per_pt);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    return e.x_advance;
  }

  cairo_t* cr() { return cr_; }

 private:
  cairo_t* cr_;
  cairo_font_face_t* regular_;
  cairo_font_face_t* bold_;
};

// Figures for labels: at most `decimals` decimals, no trailing zeros.
std::string figure(double v, int decimals = 2) {
  if (std::fabs(v) < 1e-9) v = 0.0;
  std::string s = fixed(v, decimals);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string sex_text(char sex) {
  const auto c = static_cast<unsigned char>(sex);
  if (c > 0x20 && c < 0x7f) return std::string(1, sex);
  return "not given";
}

// A strip on ECG paper: grid, mV and s labels, a trace clipped to the grid.
struct Strip {
  double x, y;  // top left of the grid, mm
  double w, h;
  const Paper* paper;
  double x_of(double s) const { return x + s * paper->mm_per_s; }
  double y_of(double mv) const { return y + (paper->mv_high - mv) * paper->mm_per_mv; }
};

void draw_grid(Pen& pen, const Strip& s) {
  const Paper& p = *s.paper;
  pen.solid();
  pen.colour(fine_grid);
  pen.width(0.08);
  const int cols = static_cast<int>(std::lround(p.seconds / fine_s));
  const int rows = static_cast<int>(std::lround((p.mv_high - p.mv_low) / fine_mv));
  for (int c = 0; c <= cols; ++c)
    if (c % 5) pen.line(s.x_of(c * fine_s), s.y, s.x_of(c * fine_s), s.y + s.h);
  for (int r = 0; r <= rows; ++r)
    if (r % 5) pen.line(s.x, s.y + r * fine_mv * p.mm_per_mv, s.x + s.w, s.y + r * fine_mv * p.mm_per_mv);
  pen.colour(major_grid);
  pen.width(0.22);
  for (int c = 0; c <= cols; c += 5) pen.line(s.x_of(c * fine_s), s.y, s.x_of(c * fine_s), s.y + s.h);
  for (int r = 0; r <= rows; r += 5)
    pen.line(s.x, s.y + r * fine_mv * p.mm_per_mv, s.x + s.w, s.y + r * fine_mv * p.mm_per_mv);

  pen.colour(grey);
  for (int r = 0; r <= rows; r += 5) {
    const double mv = p.mv_high - r * fine_mv;
    pen.text(s.x - 1.2, s.y + r * fine_mv * p.mm_per_mv + 0.9, figure(mv), small_pt, Align::right);
  }
  pen.text(s.x - 1.2, s.y - 1.6, "mV", small_pt, Align::right);
  // Every major line while they are at least 8 mm apart, else every other.
  const int label_step = p.mm_per_s * major_s >= 8.0 ? 5 : 10;
  for (int c = 0; c <= cols; c += label_step) {
    const double sec = c * fine_s;
    const double w = pen.text(s.x_of(sec), s.y + s.h + 3.0, figure(sec), small_pt, Align::centre);
    if (c + label_step > cols) pen.text(s.x_of(sec) + w / 2 + 0.8, s.y + s.h + 3.0, "s", small_pt);
  }
}

void draw_trace(Pen& pen, const Strip& s, const Trace& t, Rgb colour) {
  cairo_t* cr = pen.cr();
  cairo_save(cr);
  cairo_rectangle(cr, s.x, s.y, s.w, s.h);
  cairo_clip(cr);
  pen.solid();
  pen.colour(colour);
  pen.width(0.3);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  bool open = false;
  for (std::size_t n = 0; n < t.plotted.size(); ++n) {
    const double v = t.mv(n);
    if (!std::isfinite(v)) {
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
}

void draw_qrs_marks(Pen& pen, const Strip& s, const QrsResult& q) {
  pen.colour(mark_colour);
  pen.width(0.25);
  pen.dash(0.8, 0.6);
  for (const int16_t at : {q.tim, q.jim}) {
    const double x = s.x_of(at * seconds_per_sample);
    if (x >= s.x - 1e-9 && x <= s.x + s.w + 1e-9) pen.line(x, s.y, x, s.y + s.h);
  }
  pen.solid();
  const double onset_x = s.x_of(q.tim * seconds_per_sample), end_x = s.x_of(q.jim * seconds_per_sample);
  // Onset to the left of its line and end to the right, unless that leaves the grid.
  const double onset_w = pen.advance("onset", small_pt), end_w = pen.advance("end", small_pt);
  const bool onset_left = onset_x - 0.6 - onset_w >= s.x, end_right = end_x + 0.6 + end_w <= s.x + s.w;
  pen.text(onset_left ? onset_x - 0.6 : onset_x + 0.6, s.y + s.h - 0.9, "onset", small_pt,
           onset_left ? Align::right : Align::left);
  // Labels that could meet go on two rows.
  const bool apart = (onset_left && end_right) || end_x - onset_x > onset_w + end_w + 2.0;
  pen.text(end_right ? end_x + 0.6 : end_x - 0.6, s.y + s.h - (apart ? 0.9 : 3.6), "end", small_pt,
           end_right ? Align::left : Align::right);
  const double rx = s.x_of(q.rtime * seconds_per_sample);
  const double ry = std::clamp(s.y_of(q.rmax_val), s.y, s.y + s.h);
  cairo_t* cr = pen.cr();
  cairo_new_path(cr);
  cairo_arc(cr, rx, ry, 0.9, 0, 2 * std::numbers::pi);
  cairo_stroke(cr);
  // Beside the peak, clear of the onset and end labels along the edges.
  pen.text(rx + 1.4, std::clamp(ry + 0.9, s.y + 5.4, s.y + s.h - 4.4), "R", small_pt, Align::left, true);
}

// The spectrum plot: dB re 1 mV on the left, |H| on its own axis on the right.
struct Plot {
  double x, y, w, h;
  double db_top, db_bottom;
  double hz_max = 62.5, h_max = 1.2;
  double x_of(double hz) const { return x + hz / hz_max * w; }
  double y_of_db(double db) const { return y + (db_top - std::clamp(db, db_bottom, db_top)) / (db_top - db_bottom) * h; }
  double y_of_h(double g) const { return y + (h_max - std::clamp(g, 0.0, h_max)) / h_max * h; }
};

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

void draw_spectrum(Pen& pen, const SheetData& d, const Plot& p) {
  pen.solid();
  pen.colour(Rgb{0.85, 0.85, 0.85});
  pen.width(0.1);
  // Counted steps: a float that stops growing can never hold the loop.
  const int db_lines = static_cast<int>(std::lround(db_axis_depth / 10));
  for (int k = 0; k <= db_lines; ++k) {
    const double y = p.y_of_db(p.db_bottom + 10.0 * k);
    pen.line(p.x, y, p.x + p.w, y);
  }
  for (int hz = 0; hz <= 60; hz += 5) pen.line(p.x_of(hz), p.y, p.x_of(hz), p.y + p.h);

  pen.colour(grey);
  for (int k = 0; k <= db_lines; ++k) {
    const double db = p.db_bottom + 10.0 * k;
    pen.text(p.x - 1.2, p.y_of_db(db) + 0.9, figure(db, 0), small_pt, Align::right);
  }
  pen.text(p.x - 1.2, p.y - 2.0, "dB re 1 mV", small_pt, Align::left);
  for (int hz = 0; hz <= 60; hz += 10) pen.text(p.x_of(hz), p.y + p.h + 3.0, std::to_string(hz), small_pt, Align::centre);
  pen.text(p.x + p.w, p.y + p.h + 3.0, "62.5", small_pt, Align::centre);
  pen.text(p.x + p.w / 2, p.y + p.h + 6.6, "frequency, Hz (125 samples/s)", small_pt, Align::centre);

  // |H| axis.
  pen.colour(response_colour);
  for (int step = 0; step <= 6; ++step) {
    const double g = step * 0.2;
    pen.text(p.x + p.w + 1.2, p.y_of_h(g) + 0.9, figure(g, 1), small_pt);
  }
  pen.text(p.x + p.w + 1.2, p.y - 2.0, "|H|", small_pt, Align::left, true);

  const int n = d.samples;
  if (d.spectrum.empty) {
    pen.colour(mark_colour);
    pen.text(p.x + p.w / 2, p.y + p.h / 2, "Nothing to plot: every bin of the three strips is 0", body_pt,
             Align::centre, true);
    pen.text(p.x + p.w / 2, p.y + p.h / 2 + 4.0, "(a flat lead, or a lead of one sample)", small_pt, Align::centre);
  } else {
    curve(pen, p, d.raw.magnitude, n, raw_colour, 0.22, true);
    curve(pen, p, d.noisy.magnitude, n, noisy_colour, 0.22, true);
    curve(pen, p, d.filtered.magnitude, n, filtered_colour, 0.22, true);
  }

  if (!d.response.empty()) {
    // Half gain, where the designs put their band edges.
    pen.colour(response_colour);
    pen.width(0.15);
    pen.dash(0.4, 0.6);
    pen.line(p.x, p.y_of_h(0.5), p.x + p.w, p.y_of_h(0.5));
    pen.solid();
    const std::string half = "0.5 = -6 dB";
    const double hw = pen.advance(half, small_pt);
    cairo_rectangle(pen.cr(), p.x + p.w - hw - 1.4, p.y_of_h(0.5) - 3.2, hw + 1.2, 2.8);
    cairo_set_source_rgb(pen.cr(), 1, 1, 1);
    cairo_fill(pen.cr());
    pen.colour(response_colour);
    pen.text(p.x + p.w - 0.8, p.y_of_h(0.5) - 0.9, half, small_pt, Align::right);
    curve(pen, p, d.response, n, response_colour, 0.45, false);
  }
  pen.colour(black);
  pen.width(0.2);
  pen.solid();
  pen.rectangle(p.x, p.y, p.w, p.h);

  // The band edges of every design that is run.
  double label_y = p.y + 2.8;
  for (const SheetPass& pass : d.passes)
    for (int e = 0; e < pass.edges.count; ++e) {
      const double hz = rad_to_hz(pass.edges.w[e]);
      const double x = p.x_of(hz);
      pen.colour(response_colour);
      pen.width(0.25);
      pen.dash(1.2, 0.8);
      pen.line(x, p.y, x, p.y + p.h);
      pen.solid();
      char label[32];
      std::snprintf(label, sizeof label, "%.3g Hz", hz);
      // The lower edge of a pair is labelled to its left, so the two stay apart.
      const bool left = pass.edges.count == 2 && e == 0;
      pen.text(left ? x - 0.8 : x + 0.8, label_y, label, small_pt, left ? Align::right : Align::left, true);
      if (pass.edges.count == 1) label_y += 3.0;
    }
}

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

void draw_page(cairo_t* cr, Pen& pen, const SheetData& d) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);

  constexpr double left = 12, right = page_width_mm - 12;
  // Heading.
  pen.colour(black);
  pen.text(left, 17, "ECG lesson sheet: noise, filter and spectra", title_pt, Align::left, true);
  const std::string file = text_safe(std::filesystem::path(d.file).filename().string());
  pen.text(right, 17,
           "file " + file + ", record " + std::to_string(d.record) + " of " + std::to_string(d.records), body_pt,
           Align::right, true);
  const std::string who = text_safe(d.name) + ", age " + std::to_string(d.age) + ", sex " + sex_text(d.sex);
  double x = left;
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
  pen.text(x, 33.5, std::to_string(d.seed) + " (the clock, fixed for the three runs)", body_pt);
  pen.width(0.3);
  pen.line(left, 36, right, 36);

  // The three strips.
  const Paper& paper = d.paper;
  const double grid_x = left + 10;
  const double grid_w = paper.seconds * paper.mm_per_s;
  const double grid_h = (paper.mv_high - paper.mv_low) * paper.mm_per_mv;
  char speed[96];
  std::snprintf(speed, sizeof speed, "%s mm/s   %s mm/mV", figure(paper.mm_per_s, 1).c_str(),
                figure(paper.mm_per_mv, 1).c_str());
  pen.colour(black);
  const double speed_w = pen.text(grid_x, 41, speed, body_pt + 1, Align::left, true);
  pen.colour(grey);
  pen.text(grid_x + speed_w + 4, 41, "squares 0.04 s x 0.1 mV, major 0.2 s x 0.5 mV", small_pt);

  const std::string lead = std::string("lead ") + lead_name(d.codes.leadz);
  char qrs[160];
  std::snprintf(qrs, sizeof qrs, "R %s mV at %s s, QRS width %s s", fixed(d.qrs.rmax_val, 2).c_str(),
                fixed(d.qrs.rtime_val, 3).c_str(), fixed(d.qrs.width_s, 3).c_str());
  struct StripText {
    std::string title, note;
    const Trace* trace;
    Rgb colour;
  };
  const StripText strips[3] = {
      {"Raw " + lead, qrs, &d.raw, raw_colour},
      {"With noise: " + d.noise_text, "", &d.noisy, noisy_colour},
      {"Filtered: " + d.filter_text, d.passes.empty() ? "no filtering pass" : "as Simulate plots it", &d.filtered,
       filtered_colour},
  };
  const double slot_h = 52.5;
  for (int k = 0; k < 3; ++k) {
    const double top = 44 + k * slot_h;
    const Strip s{grid_x, top + 4.5, grid_w, grid_h, &paper};
    pen.colour(strips[k].colour);
    const double title_w = pen.text(grid_x, top + 3, strips[k].title, body_pt, Align::left, true);
    // The note goes where the title leaves room for it.
    const bool bold_note = k == 0;
    if (title_w + 3 + pen.advance(strips[k].note, body_pt, bold_note) <= std::max(grid_w, 100.0)) {
      pen.colour(k == 0 ? mark_colour : grey);
      pen.text(grid_x + std::max(grid_w, 100.0), top + 3, strips[k].note, body_pt, Align::right, bold_note);
    }
    draw_grid(pen, s);
    draw_trace(pen, s, *strips[k].trace, strips[k].colour);
    if (k == 0) draw_qrs_marks(pen, s, d.qrs);
  }
  if (paper.clipped) {
    pen.colour(mark_colour);
    pen.text(grid_x, 44 + 3 * slot_h - 1.5, "values outside the strips are cut off", small_pt);
  }

  // The spectra.
  const double plot_x = grid_x + 100 + 26;
  const Plot plot{plot_x, 50, right - 10 - plot_x, 88, d.spectrum.top_db, d.spectrum.bottom_db};
  pen.colour(black);
  pen.text(plot.x - 10, 41, "Spectra: the program's dft of each strip (" + std::to_string(d.samples) +
               (d.samples == 1 ? " point)" : " points)"),
           body_pt + 1, Align::left, true);
  draw_spectrum(pen, d, plot);

  // Legend.
  double ly = plot.y + plot.h + 14;
  const double lx = plot.x - 10;
  pen.colour(black);
  pen.text(lx, ly, "Legend", body_pt, Align::left, true);
  ly += 5;
  legend_line(pen, lx, ly, raw_colour, 0.4, false, "raw lead (no noise, no filter)");
  legend_line(pen, lx + 72, ly, response_colour, 0.5, false, "|H|: the response of the passes run");
  ly += 4.5;
  legend_line(pen, lx, ly, noisy_colour, 0.4, false, "with noise");
  legend_line(pen, lx + 72, ly, response_colour, 0.3, true, "band edge of the design");
  ly += 4.5;
  legend_line(pen, lx, ly, filtered_colour, 0.4, false, "filtered and smoothed");
  legend_line(pen, lx + 72, ly, mark_colour, 0.3, true, "QRS onset and end; R peak");
  ly += 7;
  pen.colour(grey);
  pen.text(lx, ly, "Bin 0 (the mean) always passes: the pass multiplies bins 1 to N-1 only.", small_pt);
  ly += 3.5;
  pen.text(lx, ly, "dB: the amplitude of each bin's sinusoid against 1 mV.", small_pt);

  ly += 7;
  pen.colour(black);
  x = lx;
  x += pen.text(x, ly, "QRS of the raw lead (Detect QRS): ", body_pt, Align::left, true);
  pen.text(x, ly, d.normal ? "Normal" : "Abnormal", body_pt, Align::left, true);
  ly += 4.5;
  char line[200];
  std::snprintf(line, sizeof line, "R amplitude %s mV at %s s; onset %s s, end %s s (samples %d to %d); width %s s",
                fixed(d.qrs.rmax_val, 2).c_str(), fixed(d.qrs.rtime_val, 3).c_str(),
                fixed(d.qrs.tim * seconds_per_sample, 3).c_str(), fixed(d.qrs.jim * seconds_per_sample, 3).c_str(),
                d.qrs.tim, d.qrs.jim, fixed(d.qrs.width_s, 3).c_str());
  pen.text(lx, ly, line, body_pt);

  // Footer.
  pen.colour(black);
  pen.width(0.3);
  pen.line(left, page_height_mm - 10, right, page_height_mm - 10);
  pen.text(page_width_mm / 2, page_height_mm - 5.5, "Teaching aid, not for clinical use", body_pt + 1, Align::centre,
           true);
  pen.colour(grey);
  pen.text(right, page_height_mm - 5.5, "made with ecg-tool sheet", small_pt, Align::right);
}

cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
  auto* f = static_cast<std::FILE*>(closure);
  return std::fwrite(data, 1, length, f) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// DejaVu Sans, regular or bold, or nullptr (with `why`) when fontconfig
// finds another family in its place.
cairo_font_face_t* dejavu(bool bold, std::string& why) {
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(bold ? "DejaVu Sans:bold" : "DejaVu Sans"));
  if (!want) {
    why = "fontconfig cannot parse a font name";
    return nullptr;
  }
  FcConfigSubstitute(nullptr, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, want, &result);
  FcPatternDestroy(want);
  FcChar8* family = nullptr;
  if (!match || FcPatternGetString(match, FC_FAMILY, 0, &family) != FcResultMatch ||
      std::strcmp(reinterpret_cast<const char*>(family), "DejaVu Sans") != 0) {
    if (match) FcPatternDestroy(match);
    why = "no DejaVu Sans font (Debian package fonts-dejavu-core)";
    return nullptr;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);  // the face holds its own reference
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    why = "cannot load DejaVu Sans";
    return nullptr;
  }
  return face;
}

}  // namespace

bool draw_sheet(const SheetData& d, SheetFormat format, int scale, std::FILE* f, std::string& why) {
  cairo_font_face_t* regular = dejavu(false, why);
  if (!regular) return false;
  cairo_font_face_t* bold = dejavu(true, why);
  if (!bold) {
    cairo_font_face_destroy(regular);
    return false;
  }
  const double pt_w = page_width_mm / mm_per_pt, pt_h = page_height_mm / mm_per_pt;
  cairo_surface_t* surface = nullptr;
  double units_per_mm = 1 / mm_per_pt;
  switch (format) {
    case SheetFormat::pdf:
      surface = cairo_pdf_surface_create_for_stream(write_to, f, pt_w, pt_h);
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "ECG lesson sheet");
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "ecg-tool sheet");
      break;
    case SheetFormat::svg: surface = cairo_svg_surface_create_for_stream(write_to, f, pt_w, pt_h); break;
    case SheetFormat::png:
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, png_width_px(scale), png_height_px(scale));
      units_per_mm = png_px_per_mm * scale;
      break;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, units_per_mm, units_per_mm);
  Pen pen(cr, regular, bold);
  draw_page(cr, pen, d);
  cairo_show_page(cr);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && format == SheetFormat::png)
    status = cairo_surface_write_to_png_stream(surface, write_to, f);
  // Finishing writes the rest of a PDF or SVG; Cairo may not pass on a
  // failed write of it, the stream does.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  if (status == CAIRO_STATUS_SUCCESS && (std::fflush(f) != 0 || std::ferror(f))) status = CAIRO_STATUS_WRITE_ERROR;
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(bold);
  cairo_font_face_destroy(regular);
  if (status != CAIRO_STATUS_SUCCESS) {
    why = cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace ecg::tool
