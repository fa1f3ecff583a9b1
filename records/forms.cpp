// The three settings forms. Each clears the screen, lists the codes (the
// table of records/codes.h), reads
// one integer at the ">>" prompt into its code and hands the screen back to
// the next menu. Codes are stored as typed: every consumer has its own rule
// for codes outside the list. A reply that is not a number leaves the code
// as it was (the console drops the rest of that line).
#include "records/forms.h"

#include <cstdint>
#include <span>
#include <string>

#include "state/frame.h"
#include "state/state.h"
#include "mouse/mouselib.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "records/codes.h"

namespace ecg {

namespace {

struct Form {
  int left, top, right, bottom;  // frame rectangle
  const char* title;
  int first_y;  // of the first code's line; the others follow 50 pixels apart
  std::span<const CodeName> codes;
};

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
  int y = form.first_y;
  for (const CodeName& c : form.codes) {
    platform::outtextxy(150, y, std::to_string(c.code) + "." + c.label);
    y += 50;
  }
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

}  // namespace

void lead_ecg() {
  run_form({30, 40, 610, 420, "LEAD SELECTION :", 150, lead_codes}, leadz, ResetsFilter::no);
}

void noise_ecg() {
  run_form({30, 40, 610, 420, "SELECT THE TYPE OF NOISE TO SIMULATE", 140, noise_codes}, ha, ResetsFilter::yes);
}

void filter_choice() {
  run_form({30, 50, 610, 430, "ENTER THE TYPE OF FILTER :", 150, filter_codes}, p3, ResetsFilter::no);
}

}  // namespace ecg
