// Start-up and shutdown of the interactive program.
#pragma once

#include "platform/backend.h"

namespace ecg {

inline constexpr int exit_status = 255;      // the Exit command's status
inline constexpr int ended_by_script = -1;   // a scripted session ran out

// Runs the program on `backend` from start-up: seeds the generator, enters
// graphics, brings up the pointer and runs the menus until Exit (or until
// the window is closed, which takes the same path), then closes graphics.
// Returns 255, or ended_by_script when a scripted backend ran out of input.
// The caller ends the process with the status.
int run_program(platform::Backend& backend);

// Start-up up to the menus: fresh state, pointer driver, keys and console,
// `backend` attached, the generator seeded from the clock, graphics on, the
// pointer reset and shown. run_program begins with it; tests that call a
// screen directly begin with it too.
void start_up(platform::Backend& backend);

// Which loop or screen is running, for the batch tool's state line.
const char* current_screen();
void set_current_screen(const char* name);

}  // namespace ecg
