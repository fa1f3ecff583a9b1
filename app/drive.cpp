#include "app/drive.h"

#include <cctype>

#include "state/frame.h"
#include "app/notes.h"
#include "app/program.h"
#include "app/readout.h"
#include "state/state.h"
#include "app/report.h"
#include "mouse/mouselib.h"
#include "platform/system.h"
#include "records/browse.h"
#include "records/forms.h"
#include "sim/sim.h"

namespace ecg {

namespace {

// How a loop ends once input has ended: a closed window leaves as Exit does,
// a script that ran out just stops.
Loop when_input_ended() {
  return platform::quit_reason() == platform::QuitReason::script_end ? Loop::ended : Loop::exit;
}

int read_command_key() {
  return std::tolower(platform::getch());
}

// Runs a screen with its name on show for the batch tool's state line.
template <typename F>
void run_screen(const char* name, F screen) {
  const char* back = current_screen();
  set_current_screen(name);
  screen();
  set_current_screen(back);
  note_codes();
}

// The menu item (1..N) whose key letter `key` is, or 0.
template <std::size_t N>
int item_of_key(const std::array<MenuItem, N>& items, int key) {
  for (std::size_t k = 0; k < N; ++k)
    if (std::tolower(static_cast<unsigned char>(items[k].key[0])) == key) return static_cast<int>(k) + 1;
  return 0;
}

// What the main menu's items lead to: File runs record selection and stays
// in this menu; the others switch.
constexpr std::array<Loop, main_items.size()> main_leads_to{Loop::main_menu, Loop::next_menu, Loop::exit};

// The screens of the next menu's items, which run and return; Main Menu
// (none) switches to the main menu.
struct Screen {
  const char* name;
  void (*run)();
};
constexpr std::array<Screen, next_items.size()> next_screens{{
    {"simulate", simulate},
    {"lead form", lead_ecg},
    {"noise form", noise_ecg},
    {"filter form", filter_choice},
    {nullptr, nullptr},
    {"qrs report", qrs_detect},
}};

void next_screen(int item) {
  const Screen& s = next_screens[static_cast<std::size_t>(item - 1)];
  run_screen(s.name, s.run);
}

// A click that switches menus waits, so its release is not taken as a
// click on the other menu.
constexpr int switch_delay_ms = 100;

}  // namespace

Loop main_drive() {
  set_current_screen("main menu");
  help tip;
  int mc = 0;
  t = 0;
  main_menu(0);
  t = 1;
  for (;;) {
    if (platform::quit_requested()) return when_input_ended();
    main_menu(mc);
    if (platform::kbhit()) {
      if (const int item = item_of_key(main_items, read_command_key())) {
        const Loop to = main_leads_to[static_cast<std::size_t>(item - 1)];
        if (to == Loop::main_menu)
          run_screen("record selection", browse);  // then this menu afresh
        else
          main_menu(item);
        return to;
      }
      platform::end_pass();
      continue;
    }
    for (int item = 1; item <= static_cast<int>(main_items.size()); ++item) {
      const MenuItem& it = main_items[static_cast<std::size_t>(item - 1)];
      if (!cat.track_mouse(50, it.y, it.width, it.height)) continue;
      mc = item;
      main_menu(item);
      (tip.*it.tip)();
      if (!cat.check_mouse_click()) continue;
      const Loop to = main_leads_to[static_cast<std::size_t>(item - 1)];
      if (to == Loop::main_menu) {
        run_screen("record selection", browse);  // the pass goes on
        continue;
      }
      if (to == Loop::next_menu) platform::delay(switch_delay_ms);
      return to;
    }
    const int x = cat.mouse_x();
    if (x < 50 || x > main_menu_right) tip.blank_tip();
    platform::end_pass();
  }
}

Loop next_drive() {
  set_current_screen("next menu");
  help tip;
  t = 0;
  next_menu(0);
  t = 1;
  for (;;) {
    if (platform::quit_requested()) return when_input_ended();
    if (platform::kbhit()) {
      if (const int item = item_of_key(next_items, read_command_key())) {
        next_menu(item);
        if (!next_screens[static_cast<std::size_t>(item - 1)].run) {
          refresh();
          return Loop::main_menu;
        }
        next_screen(item);
        next_menu(item);
      }
      platform::end_pass();
      continue;
    }
    for (int item = 1; item <= static_cast<int>(next_items.size()); ++item) {
      const MenuItem& it = next_items[static_cast<std::size_t>(item - 1)];
      if (!cat.track_mouse(50, it.y, it.width, it.height)) continue;
      next_menu(item);
      (tip.*it.tip)();
      if (!cat.check_mouse_click()) continue;
      if (!next_screens[static_cast<std::size_t>(item - 1)].run) {
        platform::delay(switch_delay_ms);
        return Loop::main_menu;
      }
      next_screen(item);
    }
    const int x = cat.mouse_x();
    if (x < 50 || x > next_menu_right) tip.blank_tip();
    cursor_readout();
    platform::end_pass();
  }
}

Loop dispatch(Loop first) {
  note_codes(true);
  Loop next = first;
  for (;;) {
    switch (next) {
      case Loop::main_menu: next = main_drive(); break;
      case Loop::next_menu: next = next_drive(); break;
      default: return next;
    }
  }
}

}  // namespace ecg
