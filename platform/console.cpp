// The text console over the graphics screen: an 80 x 30 grid of 8x16 cells
// drawn straight into the screen's framebuffer (no viewport), each written
// cell opaque: glyph in the console colour on black. Rows past the bottom are clipped, not
// scrolled; the program's prompts sit on rows 20 and 25.
//
// Input is line-buffered like a terminal in cooked mode: keys are echoed as
// they are typed, Backspace takes back the last character of the line, Enter
// hands the line to the extraction, and what the extraction does not use
// waits for the next read.
#include "platform/console.h"

#include "platform/console_input.h"
#include "platform/font.h"
#include "platform/graphics.h"
#include "platform/screen_text.h"
#include "platform/system.h"

namespace platform {

namespace detail {

bool LineBuffer::skip_blanks(const LineSource& more) {
  for (;;) {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
    if (pos_ < text_.size()) return true;
    std::optional<std::string> line = more ? more() : std::nullopt;
    if (!line) return false;
    text_ = std::move(*line);
    text_ += '\n';
    pos_ = 0;
  }
}

void LineBuffer::drop_line() {
  const std::size_t end = text_.find('\n', pos_);
  pos_ = end == std::string::npos ? text_.size() : end + 1;
}

bool LineBuffer::read_int(int16_t& target, const LineSource& more) {
  if (!skip_blanks(more)) return false;
  std::size_t p = pos_;
  const bool negative = text_[p] == '-';
  if (text_[p] == '+' || text_[p] == '-') ++p;
  auto digit = [&](std::size_t k) { return k < text_.size() && text_[k] >= '0' && text_[k] <= '9'; };
  if (!digit(p)) {
    drop_line();
    return false;
  }
  long value = 0;
  for (; digit(p); ++p)
    if (value <= 32768) value = value * 10 + (text_[p] - '0');  // past 32768 only saturation matters
  pos_ = p;
  if (negative) value = -value;
  target = static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
  return true;
}

std::string LineBuffer::read_word(const LineSource& more) {
  if (!skip_blanks(more)) return {};
  const std::size_t start = pos_;
  while (pos_ < text_.size() && !is_blank(text_[pos_])) ++pos_;
  return text_.substr(start, pos_ - start);
}

}  // namespace detail

namespace {

constexpr int columns = 80;
constexpr int rows = screen_h / 16;  // 30

int cur_col = 1, cur_row = 1;
detail::LineBuffer typed;

void draw_cell(int col, int row, unsigned char ch) {
  Framebuffer& fb = screen();
  const int x0 = (col - 1) * 8, y0 = (row - 1) * 16;
  const uint8_t* glyph = font8x16[ch];
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 8; ++c)
      fb.set(x0 + c, y0 + r, (glyph[r] & (0x80 >> c)) ? console_color : 0);
  const char text = static_cast<char>(ch);
  screen_text().text(x0, y0, 16, std::string_view(&text, 1), ScreenText::Ink::opaque, {0, 0, fb.width() - 1, fb.height() - 1});
}

void new_line() {
  cur_col = 1;
  if (cur_row <= rows) ++cur_row;  // one row past the screen at most: drawn there, clipped
}

void put_char(unsigned char ch) {
  draw_cell(cur_col, cur_row, ch);
  if (++cur_col > columns) new_line();
}

void back_one() {
  if (cur_col > 1) {
    --cur_col;
  } else if (cur_row > 1) {
    --cur_row;
    cur_col = columns;
  }
}

// One line typed at the keyboard, echoed; nullopt once input has ended.
std::optional<std::string> read_typed_line() {
  std::string line;
  for (;;) {
    int k = getch();
    if (k == 0) {
      if (quit_requested()) return std::nullopt;
      getch();  // the scan code of an arrow or function key: no use in a line
      continue;
    }
    if (k == 13 || k == 10) {
      new_line();
      return line;
    }
    if (k == 8) {
      if (!line.empty()) {
        line.pop_back();
        back_one();
        draw_cell(cur_col, cur_row, ' ');
      }
      continue;
    }
    if (k == '\t') k = ' ';
    if (k < 32 || k == 127 || k > 255) continue;  // other control keys: ignored
    line.push_back(static_cast<char>(k));
    put_char(static_cast<unsigned char>(k));
  }
}

}  // namespace

void gotoxy(int col, int row) {
  // A cell outside the grid is ignored.
  if (col < 1 || col > columns || row < 1 || row > rows) return;
  cur_col = col;
  cur_row = row;
}

int wherex() { return cur_col; }
int wherey() { return cur_row; }

void cout(std::string_view text) {
  for (const char ch : text) {
    if (ch == '\n')
      new_line();
    else if (ch == '\r')
      cur_col = 1;
    else
      put_char(static_cast<unsigned char>(ch));
  }
}

bool cin_int(int16_t& target) {
  const ReadingGuard reading(Reading::number);
  return typed.read_int(target, read_typed_line);
}

std::string cin_word() {
  const ReadingGuard reading(Reading::word);
  return typed.read_word(read_typed_line);
}

void console_reset() {
  typed.clear();
  cur_col = cur_row = 1;
}

}  // namespace platform
