#include "app/drive.h"

#include "platform/system.h"

namespace ecg {

Loop main_drive() {
  while (!platform::quit_requested()) {
    if (platform::kbhit()) {
      int k = platform::getch();
      if (k == 'e' || k == 'E') return Loop::exit;
      continue;
    }
    platform::end_pass();
  }
  return Loop::ended;
}

Loop next_drive() { return Loop::main_menu; }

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
