#include "app/drive.h"

#include <cctype>

#include "state/frame.h"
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
}

void menu_screen(int item) {
  switch (item) {
    case 1: run_screen("simulate", sim_ecg); break;
    case 2: run_screen("lead form", lead_ecg); break;
    case 3: run_screen("noise form", noise_ecg); break;
    case 4: run_screen("filter form", filter_choice); break;
    case 6: run_screen("qrs report", qrs_detect); break;
    default: break;
  }
}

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
      switch (read_command_key()) {
        case 'f':
          run_screen("record selection", browse);
          return Loop::main_menu;
        case 'n':
          main_menu(2);
          return Loop::next_menu;
        case 'e':
          main_menu(3);
          return Loop::exit;
        default:
          break;
      }
      platform::end_pass();
      continue;
    }
    if (cat.track_mouse(50, 150, 30, 5)) {
      mc = 1;
      main_menu(1);
      tip.file_tip();
      if (cat.check_mouse_click()) run_screen("record selection", browse);
    }
    if (cat.track_mouse(50, 200, 80, 5)) {
      mc = 2;
      main_menu(2);
      tip.next_tip();
      if (cat.check_mouse_click()) {
        platform::delay(100);
        return Loop::next_menu;
      }
    }
    if (cat.track_mouse(50, 250, 80, 5)) {
      mc = 3;
      main_menu(3);
      tip.exit_tip();
      if (cat.check_mouse_click()) return Loop::exit;
    }
    const int x = cat.mouse_x();
    if (x < 50 || x > 80) tip.blank_tip();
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
      const int key = read_command_key();
      const int item = key == 's' ? 1 : key == 'l' ? 2 : key == 'n' ? 3 : key == 'f' ? 4 : key == 'm' ? 5 : key == 'd' ? 6 : 0;
      if (item == 5) {
        next_menu(5);
        refresh();
        return Loop::main_menu;
      }
      if (item != 0) {
        next_menu(item);
        menu_screen(item);
        next_menu(item);
      }
      platform::end_pass();
      continue;
    }
    static constexpr int rows[] = {150, 200, 250, 300, 350, 400};
    for (int item = 1; item <= 6; ++item) {
      if (!cat.track_mouse(50, rows[item - 1], 100, 10)) continue;
      next_menu(item);
      switch (item) {
        case 1: tip.sim_tip(); break;
        case 2: tip.lead_tip(); break;
        case 3: tip.noise_tip(); break;
        case 4: tip.disease_tip(); break;
        case 5: tip.main_tip(); break;
        default: tip.qrs_tip(); break;
      }
      if (cat.check_mouse_click()) {
        if (item == 5) {
          platform::delay(100);
          return Loop::main_menu;
        }
        menu_screen(item);
      }
    }
    const int x = cat.mouse_x();
    if (x < 50 || x > 120) tip.blank_tip();
    cursor_readout();
    platform::end_pass();
  }
}

Loop dispatch(Loop first) {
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
