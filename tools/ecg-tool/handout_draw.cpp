// The lesson handout drawn with Cairo as PDF: A4 portrait pages in
// millimetres, text in DejaVu Sans, the colours and footer of the lesson
// sheet. Text flows down the page and onto the next; a picture or a
// question with its writing lines is never split. The pages are laid out
// twice, the first time only to count them for "page K of N". Only the
// ecg-tool program links this.
#include "tools/ecg-tool/handout_draw.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ecg-tool/draw_fonts.h"
#include "tools/lesson/lesson_text.h"

namespace ecg::tool {

namespace {

// Turns type sizes into page units: 10 pt is about 3.53 mm.
constexpr double mm_per_pt = 25.4 / 72.0;
constexpr double page_w = 210.0, page_h = 297.0;
// The text is 190 - 20 = 170 mm wide.
constexpr double left = 20.0, right = page_w - 20.0, text_w = right - left;
// Text stops at 277 mm, which leaves the last 20 mm to the footer, whose rule is at 285 mm.
constexpr double top = 18.0, bottom = page_h - 20.0;

struct Rgb {
  double r, g, b;
};
// The lesson sheet's colours: black text, grey notes, the filtered trace's
// blue for headings and the marks' purple for the teacher's page.
constexpr Rgb black{0, 0, 0}, grey{0.35, 0.35, 0.35}, rule_grey{0.75, 0.75, 0.75};
constexpr Rgb heading_colour{0.0, 0.30, 0.80}, teacher_colour{0.55, 0.0, 0.55}, band_colour{0.96, 0.90, 0.96};

constexpr double title_pt = 16, heading_pt = 11, body_pt = 10, small_pt = 8;

// The screen as printed: 4:3, wide enough to read the menus.
constexpr double screen_w_mm = 120.0, screen_h_mm = screen_w_mm * 480.0 / 640.0;
// Each question's room to write.
constexpr int writing_lines = 3;
constexpr double writing_gap = 8.5;

class Pages {
 public:
  Pages(cairo_t* cr, cairo_font_face_t* regular, cairo_font_face_t* bold, int total)
      : cr_(cr), regular_(regular), bold_(bold), total_(total) {}

  int page() const { return page_; }

  void colour(Rgb c) { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }

  // Measures with the same font setting as text_at, so widths agree with what is drawn. The
  // advance, unlike the ink width, includes trailing blanks, which question() relies on for the
  // gap after its label.
  double advance(const std::string& s, double pt, bool bold) {
    font(pt, bold);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    return e.x_advance;
  }
  void text_at(double x, double baseline, const std::string& s, double pt, bool bold) {
    font(pt, bold);
    cairo_move_to(cr_, x, baseline);
    cairo_show_text(cr_, s.c_str());
    // Showing text leaves a current point behind it; the path is cleared so that later drawing
    // does not start from there.
    cairo_new_path(cr_);
  }
  void line(double x0, double y0, double x1, double y1, double width) {
    cairo_set_line_width(cr_, width);
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
    cairo_stroke(cr_);
  }

  // Room for `h` mm on this page, or a new page.
  void need(double h) {
    // With y_ at 270, a request for 10 mm would end at 280, past 277, and starts a new page. A
    // block stays whole only if its full height is asked for before its first part is drawn.
    if (y_ + h > bottom) new_page();
  }
  void space(double h) { y_ += h; }
  void new_page() {
    // The footer goes first, while page_ still has the old number and the page is still open;
    // cairo_show_page sends it out.
    footer();
    cairo_show_page(cr_);
    ++page_;
    y_ = top;
  }
  // Does not advance page_, so page() afterwards is the number of pages.
  void finish() {
    footer();
    cairo_show_page(cr_);
  }

  // A word wider than `width` (an address) in pieces that fit, broken
  // after a '/', '-', '.', '?', '&', '=' or '_' where one lies in the later
  // half of a piece, else between two characters (never inside one).
  std::vector<std::string> pieces(const std::string& word, double pt, bool bold, double width) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < word.size()) {
      std::size_t end = from, fit = from;
      while (end < word.size()) {
        std::size_t next = end + 1;
        while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xc0) == 0x80) ++next;
        if (fit > from && advance(word.substr(from, next - from), pt, bold) > width) break;
        fit = end = next;
      }
      std::size_t cut = fit;
      if (fit < word.size())
        for (std::size_t k = fit; k > from + (fit - from) / 2; --k)
          if (std::string_view("/-.?&=_").find(word[k - 1]) != std::string_view::npos) {
            cut = k;
            break;
          }
      out.push_back(word.substr(from, cut - from));
      from = cut;
    }
    return out;
  }

  // `text` in lines no wider than `width`, broken at blanks; a word wider
  // than the line is broken into pieces that fit.
  std::vector<std::string> wrap(const std::string& text, double pt, bool bold, double width) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t k = 0;
    while (k < text.size()) {
      const std::size_t start = text.find_first_not_of(' ', k);
      if (start == std::string::npos) break;
      std::size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      std::string word = text.substr(start, end - start);
      if (advance(word, pt, bold) > width) {
        std::vector<std::string> parts = pieces(word, pt, bold, width);
        if (!current.empty()) lines.push_back(current);
        current.clear();
        for (std::size_t p = 0; p + 1 < parts.size(); ++p) lines.push_back(parts[p]);
        word = parts.back();
      }
      const std::string tried = current.empty() ? word : current + " " + word;
      if (!current.empty() && advance(tried, pt, bold) > width) {
        lines.push_back(current);
        current = word;
      } else {
        current = tried;
      }
      k = end;
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
  }
  static double line_h(double pt) { return pt * mm_per_pt * 1.45; }

  // A paragraph from `x`, flowing onto the next page where it must.
  void paragraph(const std::string& text, double pt, bool bold, Rgb c, double x = left) {
    for (const std::string& l : wrap(text, pt, bold, right - x)) {
      need(line_h(pt));
      // Set for each line, after need(), because a page break draws the footer and leaves its grey
      // as the current colour.
      colour(c);
      text_at(x, y_ + pt * mm_per_pt * 1.05, l, pt, bold);
      y_ += line_h(pt);
    }
  }

  // The height a paragraph takes from `x`.
  double paragraph_h(const std::string& text, double pt, bool bold, double x = left) {
    return static_cast<double>(wrap(text, pt, bold, right - x).size()) * line_h(pt);
  }
  // The height of a screen with its caption, and of a question with its
  // writing lines, each with the space before it.
  static constexpr double screen_h() { return 3.0 + screen_h_mm + 7.6; }
  double question_h(const std::string& ask) {
    const double label_w = advance("Question 00. ", body_pt, true);
    return 2.0 + static_cast<double>(wrap(ask, body_pt, false, text_w - label_w).size()) * line_h(body_pt) +
           writing_lines * writing_gap + 3.0;
  }
  double room() const { return bottom - y_; }

  // The screen as the program drew it, pixel for pixel.
  void screen(const platform::Framebuffer& fb, const std::string& caption) {
    // Asks for picture and caption together, 90 + 7 = 97 mm, so a page break cannot come between
    // them.
    need(screen_h_mm + 7.0);
    const double x = left + (text_w - screen_w_mm) / 2;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, fb.width(), fb.height());
    // Writing to the pixels directly must stand between this flush and the mark_dirty below, or
    // Cairo may work from stale contents.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int row = 0; row < fb.height(); ++row) {
      // The stride is in bytes and may exceed four times the width, so each row is found through
      // it.
      auto* px = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
      for (int col = 0; col < fb.width(); ++col) {
        // The mask keeps the palette index within 0..15. RGB24 stores a pixel as a native 32-bit
        // word with red in bits 16 to 23, so shifts give the right order on either byte order.
        const platform::Rgb& c = platform::vga_palette[fb.at(col, row) & 15];
        px[col] = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
      }
    }
    cairo_surface_mark_dirty(image);
    cairo_save(cr_);
    cairo_translate(cr_, x, y_);
    // From here one unit is one pixel: a screen 640 wide is drawn at 120 / 640 = 0.1875 mm per
    // pixel.
    cairo_scale(cr_, screen_w_mm / fb.width(), screen_h_mm / fb.height());
    cairo_set_source_surface(cr_, image, 0, 0);
    // The filter belongs to the source pattern, so it is set after the source. Nearest keeps pixel
    // edges sharp where smoothing would blur the text.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
    // Back to millimetres before the frame is drawn; the page's scale is needed for its line width
    // and size.
    cairo_restore(cr_);
    cairo_surface_destroy(image);
    colour(grey);
    cairo_set_line_width(cr_, 0.2);
    cairo_rectangle(cr_, x, y_, screen_w_mm, screen_h_mm);
    cairo_stroke(cr_);
    y_ += screen_h_mm + 3.6;
    colour(grey);
    text_at(x, y_, caption, small_pt, false);
    y_ += 4.0;
  }

  // A question with three lines to write on, kept on one page.
  void question(int number, const std::string& ask) {
    const std::string label = "Question " + std::to_string(number) + ". ";
    const double label_w = advance(label, body_pt, true);
    const std::vector<std::string> lines = wrap(ask, body_pt, false, text_w - label_w);
    need(static_cast<double>(lines.size()) * line_h(body_pt) + writing_lines * writing_gap + 2.0);
    colour(black);
    text_at(left, y_ + body_pt * mm_per_pt * 1.05, label, body_pt, true);
    for (const std::string& l : lines) {
      text_at(left + label_w, y_ + body_pt * mm_per_pt * 1.05, l, body_pt, false);
      y_ += line_h(body_pt);
    }
    colour(rule_grey);
    for (int k = 0; k < writing_lines; ++k) {
      y_ += writing_gap;
      line(left, y_, right, y_, 0.2);
    }
    y_ += 3.0;
  }

  void rule() {
    colour(black);
    line(left, y_, right, y_, 0.3);
  }

  // A band across the page: the teacher's page is told apart at a glance.
  void band(const std::string& text, const std::string& note) {
    need(12.0);
    cairo_rectangle(cr_, left - 2, y_, text_w + 4, 10.0);
    colour(band_colour);
    cairo_fill(cr_);
    colour(teacher_colour);
    text_at(left, y_ + 6.8, text, heading_pt + 2, true);
    // The note is measured first so that it can end exactly at the right margin.
    const double w = advance(note, small_pt, false);
    text_at(right - w, y_ + 6.4, note, small_pt, false);
    y_ += 14.0;
  }

 private:
  void font(double pt, bool bold) {
    cairo_set_font_face(cr_, bold ? bold_ : regular_);
    // The size is given in the context's units, millimetres, hence the conversion from points.
    cairo_set_font_size(cr_, pt * mm_per_pt);
  }

  // Drawn at fixed places without touching y_, so the footer's wording cannot move a page break.
  // It does change the current colour and font.
  void footer() {
    colour(black);
    line(left, page_h - 12, right, page_h - 12, 0.3);
    const std::string centre = "Teaching aid, not for clinical use";
    text_at(page_w / 2 - advance(centre, body_pt, true) / 2, page_h - 7.5, centre, body_pt, true);
    colour(grey);
    text_at(left, page_h - 7.5, "made with ecg-tool lesson handout", small_pt, false);
    // A total of 0 means that the count is not known yet, as in the first pass, and leaves out the
    // "of N" part.
    const std::string count =
        "page " + std::to_string(page_) + (total_ > 0 ? " of " + std::to_string(total_) : std::string());
    text_at(right - advance(count, small_pt, false), page_h - 7.5, count, small_pt, false);
  }

  cairo_t* cr_;
  cairo_font_face_t* regular_;
  cairo_font_face_t* bold_;
  int total_;
  int page_ = 1;
  double y_ = top;
};

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The whole handout; returns the number of pages.
int lay_out(Pages& p, const HandoutData& d) {
  const Script& s = d.script;
  std::size_t questions = 0;
  for (const Step& st : s.steps) questions += st.questions.size();

  p.paragraph(s.title, title_pt, true, black);
  p.space(1.0);
  std::string facts = counted(s.steps.size(), "step", "steps") + ", " + counted(questions, "question", "questions");
  if (!s.needs.empty()) {
    facts += "; record files:";
    for (std::size_t k = 0; k < s.needs.size(); ++k) facts += (k ? ", " : " ") + s.needs[k].file;
  }
  p.paragraph(facts, body_pt, false, grey);
  p.space(3.0);
  p.paragraph("Name: ______________________________        Date: ________________", body_pt, false, black);
  p.space(2.0);
  p.rule();
  p.space(4.0);
  for (const std::string& para : s.intro) {
    p.paragraph(para, body_pt, false, black);
    p.space(2.0);
  }

  // Each question goes on the page of the screen it asks about: the last
  // snap shown at or before its ask. Answer screens are left out when asked.
  const auto shown = [&](const HandoutSnap& snap) {
    return d.answer_screens || !s.commands[snap.command].answer_screen;
  };
  const auto caption = [&](std::size_t j, std::size_t step) {
    return "The screen after step " + std::to_string(step + 1) + " (" + d.snaps[j].file + ")";
  };
  std::vector<int> snap_page(d.snaps.size(), 0);
  std::vector<std::size_t> snap_step(d.snaps.size(), 0);
  const auto picture_of = [&](const Question& q) {
    std::optional<std::size_t> found;
    for (std::size_t j = 0; j < d.snaps.size(); ++j)
      if (shown(d.snaps[j]) && s.commands[d.snaps[j].command].line <= q.line) found = j;
    return found;
  };
  int question_no = 0;
  std::size_t snap = 0;
  for (std::size_t k = 0; k < s.steps.size(); ++k) {
    const Step& st = s.steps[k];
    // The questions of this step by the screen they ask about.
    std::vector<std::optional<std::size_t>> pictures;
    for (const Question& q : st.questions) pictures.push_back(picture_of(q));
    const auto questions_h = [&](std::optional<std::size_t> picture) {
      double h = 0;
      for (std::size_t q = 0; q < st.questions.size(); ++q)
        if (pictures[q] == picture) h += p.question_h(question_text(st.questions[q]));
      return h;
    };
    p.space(3.0);
    // A heading is never the last line of a page; a step whose questions
    // have no screen keeps its text with them, so no question stands alone.
    double keep = Pages::line_h(heading_pt) + 2 * Pages::line_h(body_pt);
    const double lone = questions_h(std::nullopt);
    if (lone > 0) {
      keep = Pages::line_h(heading_pt) + 1.0 + lone;
      for (const std::string& para : st.paragraphs) keep += p.paragraph_h(para, body_pt, false) + 1.5;
    }
    p.need(std::min(keep, bottom - top));
    p.paragraph("Step " + std::to_string(k + 1) + ": " + st.text, heading_pt, true, heading_colour);
    p.space(1.0);
    for (const std::string& para : st.paragraphs) {
      p.paragraph(para, body_pt, false, black);
      p.space(1.5);
    }
    const std::string keys = step_keys(s, st);
    if (!keys.empty()) p.paragraph("Keys: " + keys, small_pt + 1, false, grey);
    std::vector<bool> asked(st.questions.size(), false);
    const auto ask_about = [&](std::optional<std::size_t> picture) {
      for (std::size_t q = 0; q < st.questions.size(); ++q)
        if (!asked[q] && pictures[q] == picture) {
          asked[q] = true;
          p.space(2.0);
          p.question(++question_no, question_text(st.questions[q]));
        }
    };
    for (; snap < d.snaps.size() && d.snaps[snap].command < st.end; ++snap) {
      if (!shown(d.snaps[snap])) continue;
      // The screen and the questions about it on one page.
      p.need(std::min(Pages::screen_h() + questions_h(snap), bottom - top));
      p.space(3.0);
      snap_page[snap] = p.page();
      snap_step[snap] = k;
      p.screen(d.snaps[snap].screen, caption(snap, k));
      ask_about(snap);
    }
    for (std::size_t q = 0; q < st.questions.size(); ++q) {
      if (asked[q]) continue;
      const std::optional<std::size_t> picture = pictures[q];
      // About a screen of an earlier step on another page: shown again.
      if (picture && (p.room() < questions_h(picture) || snap_page[*picture] != p.page())) {
        p.need(std::min(Pages::screen_h() + questions_h(picture), bottom - top));
        if (snap_page[*picture] != p.page()) {
          p.space(3.0);
          snap_page[*picture] = p.page();
          p.screen(d.snaps[*picture].screen, caption(*picture, snap_step[*picture]) + ", again");
        }
      }
      ask_about(picture);
    }
  }

  if (d.answers && questions > 0) {
    p.new_page();
    p.band("For the teacher: the answers", "leave this page out of the students' copies");
    question_no = 0;
    for (std::size_t k = 0; k < s.steps.size(); ++k)
      for (const Question& q : s.steps[k].questions) {
        p.need(Pages::line_h(body_pt) * 3);
        p.paragraph(std::to_string(++question_no) + ". (step " + std::to_string(k + 1) + ") " + question_text(q), body_pt, true,
                    black);
        for (const std::string& para : q.answer) p.paragraph(para, body_pt, false, teacher_colour, left + 5);
        p.space(3.0);
      }
  }
  p.finish();
  return p.page();
}

// Cairo calls this with pieces of the PDF. A short write becomes an error status, which draw()
// finds on the surface.
cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
  auto* f = static_cast<std::FILE*>(closure);
  return std::fwrite(data, 1, length, f) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// Lets the counting pass use the same kind of surface as the real one, so text is measured alike
// in both.
cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

// One pass over the pages into `f` (nullptr: nowhere); the page count, or
// 0 with `why` on failure.
int draw(const HandoutData& d, cairo_font_face_t* regular, cairo_font_face_t* bold, int total, std::FILE* f,
         std::string& why) {
  // PDF surfaces are sized in points: 210 x 297 mm is about 595.3 x 841.9.
  const double pt_w = page_w / mm_per_pt, pt_h = page_h / mm_per_pt;
  cairo_surface_t* surface = f ? cairo_pdf_surface_create_for_stream(write_to, f, pt_w, pt_h)
                               : cairo_pdf_surface_create_for_stream(discard, nullptr, pt_w, pt_h);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, d.script.title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "ecg-tool lesson handout");
  cairo_t* cr = cairo_create(surface);
  // Makes one unit a millimetre, about 2.83 points, as Pages expects.
  cairo_scale(cr, 1 / mm_per_pt, 1 / mm_per_pt);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  Pages pages(cr, regular, bold, total);
  const int count = lay_out(pages, d);
  // The context keeps its first error, so one look after the layout covers the drawing calls. It
  // must be read before the context is destroyed.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF, so the surface's status is asked only afterwards; a
  // write error at the end would be missed otherwise. The stream is not needed after this.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    why = cairo_status_to_string(status);
    return 0;
  }
  return count;
}

}  // namespace

bool draw_handout(const HandoutData& d, std::FILE* f, std::string& why) {
  const PageFaces faces(why);
  if (!faces.ok()) return false;
  const int total = draw(d, faces.regular, faces.bold, 0, nullptr, why);
  return total > 0 && draw(d, faces.regular, faces.bold, total, f, why) == total;
}

}  // namespace ecg::tool
