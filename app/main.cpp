// ecgsim: the interactive ECG teaching simulator in an SDL2 window. It works
// on the record files of the current directory and ignores its command line.
#include <cstdlib>

#include "app/program.h"
#include "platform/sdl2/sdl2_backend.h"

int main() {
  // A local, not a static: std::exit leaves it alive while the static
  // destructors run, so the mouse object can still hide the pointer and
  // disable the driver during termination.
  platform::Sdl2Backend window;
  std::exit(ecg::run_program(window));
}
