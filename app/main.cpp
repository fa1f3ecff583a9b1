// ecgsim: the interactive ECG teaching simulator in an SDL2 window. It works
// on the record files of the current directory. Its only arguments are
// --help and --version; the program itself has no options.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "platform/sdl2/sdl2_backend.h"

namespace {

constexpr const char* usage = "Usage: ecgsim [--help | --version]\n";
constexpr int cannot_open_status = 2;

void help() {
  std::fputs(usage, stdout);
  std::fputs(
      "\n"
      "The interactive ECG teaching simulator: pick a record file and a lead, add noise, remove it\n"
      "with a filter, read amplitude and time off the ECG grid with the mouse and detect the QRS\n"
      "complex. Not for clinical use.\n"
      "\n"
      "It works on the record files (*.dat) of the current directory; the working record file is\n"
      "default.dat. Keys: the white letter of a menu item; Enter ends a typed reply.\n"
      "\n"
      "  --help     print this help and exit\n"
      "  --version  print the version and exit\n"
      "\n"
      "From the desktop menu it runs in $XDG_DATA_HOME/ecg-simulator (seeded with the sample\n"
      "records the first time). The batch companion is ecg-tool.\n",
      stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      help();
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("ecgsim %s\n", ECG_VERSION);
      return 0;
    }
    std::fputs(usage, stderr);
    return 1;
  }
  // A local, not a static: std::exit leaves it alive while the static
  // destructors run, so the mouse object can still hide the pointer and
  // disable the driver during termination.
  platform::Sdl2Backend window;
  // No window, no program: the backend has said why.
  if (!window.open()) return cannot_open_status;
  std::exit(ecg::run_program(window));
}
