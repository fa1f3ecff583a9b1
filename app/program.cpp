/*
 * Clears what an earlier run may have left, attaches the backend, and brings up graphics and then
 * the pointer before the menus run. How the menu loops ended then decides the status returned.
 */
#include "app/program.h"

#include "app/drive.h"
#include "state/state.h"
#include "mouse/mouselib.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/system.h"

namespace ecg {

namespace {
// Holds the pointer, not a copy, so a name passed in must outlive its time as the current screen;
// string literals do.
const char* screen_name = "start";
}

const char* current_screen() { return screen_name; }
void set_current_screen(const char* name) { screen_name = name; }

namespace {

void inigra() {
  int gdriver = 0, gmode = 2;
  platform::initgraph(&gdriver, &gmode, "");
}

}  // namespace

void start_up(platform::Backend& backend) {
  reset_state();
  reset_driver();
  platform::clear_quit();
  platform::clear_keys();
  platform::console_reset();
  platform::attach(&backend);
  set_current_screen("start");

  platform::srand(static_cast<unsigned>(platform::time()));
  inigra();
  cat.mouse_enable();
  cat.mouse_show();
}

int run_program(platform::Backend& backend) {
  start_up(backend);
  const Loop end = dispatch(Loop::main_menu);
  if (end == Loop::ended && platform::quit_reason() == platform::QuitReason::script_end) {
    // A script's end shows the last picture and leaves graphics open.
    platform::present();
    return ended_by_script;
  }
  // Exit, a closed window and a request to end all leave the same way.
  set_current_screen("exit");
  platform::closegraph();
  return exit_status;
}

}  // namespace ecg
