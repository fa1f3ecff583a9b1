// The three settings forms. Each clears the screen, lists the codes, reads
// one integer at the ">>" prompt into its code and hands the screen back to
// the next menu. Codes are stored as typed: every consumer has its own rule
// for codes outside the list. A reply that is not a number leaves the code
// as it was (the console drops the rest of that line).
#include "records/forms.h"

#include <array>
#include <cstdint>
#include <span>

#include "state/frame.h"
#include "state/state.h"
#include "mouse/mouselib.h"
#include "platform/console.h"
#include "platform/graphics.h"

namespace ecg {

namespace {

struct Line {
  int y;
  const char* text;
};

struct Form {
  int left, top, right, bottom;  // frame rectangle
  const char* title;
  std::span<const Line> lines;
};

constexpr std::array<Line, 4> lead_lines{{{150, "1.lead 2"}, {200, "2.V1"}, {250, "3.V4"}, {300, "4.V6"}}};

constexpr std::array<Line, 5> noise_lines{{{140, "0.Muscle Movement"},
                                           {190, "1.PowerLine Interference"},
                                           {240, "2.Base Line Drift"},
                                           {290, "3.Composite"},
                                           {340, "4.No Noise"}}};

constexpr std::array<Line, 5> filter_lines{{{150, "0.No Filter"},
                                            {200, "1.Low Pass Filter (Muscle Movement)"},
                                            {250, "2.Band Reject Filter (PowerLine)"},
                                            {300, "3.High Pass Filter (Base Line Drift)"},
                                            {350, "4.Band Reject + HighPass (Composite)"}}};

enum class ResetsFilter { no, yes };

void run_form(const Form& form, int16_t& code, ResetsFilter resets) {
  cat.mouse_hide();
  platform::clearviewport();
  platform::setcolor(2);
  platform::rectangle(form.left, form.top, form.right, form.bottom);
  platform::setcolor(15);
  platform::moveto(170, 80);
  platform::outtext(form.title);
  platform::setcolor(14);
  for (const Line& line : form.lines) platform::outtextxy(150, line.y, line.text);
  platform::gotoxy(30, 25);
  platform::cout(">>");
  platform::cin_int(code);  // a failed read keeps the code
  platform::clearviewport();
  t = 0;
  if (resets == ResetsFilter::yes) p3 = 0;  // a new noise needs its filter chosen again
  next_menu(2);
  t = 1;
  cat.mouse_show();
}

// Every listed line starts with its one-digit code and a dot.
const char* label_of(std::span<const Line> lines, int code) {
  for (const Line& line : lines)
    if (line.text[0] - '0' == code && line.text[1] == '.') return line.text + 2;
  return nullptr;
}

}  // namespace

const char* lead_label(int code) { return label_of(lead_lines, code); }
const char* noise_label(int code) { return label_of(noise_lines, code); }
const char* filter_label(int code) { return label_of(filter_lines, code); }

void lead_ecg() {
  run_form({30, 40, 610, 420, "LEAD SELECTION :", lead_lines}, leadz, ResetsFilter::no);
}

void noise_ecg() {
  run_form({30, 40, 610, 420, "SELECT THE TYPE OF NOISE TO SIMULATE", noise_lines}, ha, ResetsFilter::yes);
}

void filter_choice() {
  run_form({30, 50, 610, 430, "ENTER THE TYPE OF FILTER :", filter_lines}, p3, ResetsFilter::no);
}

}  // namespace ecg
