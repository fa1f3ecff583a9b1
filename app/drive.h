// The two menu loops. Each runs its entry step, then passes until it
// switches to the other menu or the program ends; the switch goes back to a
// common dispatcher instead of nesting the loops without bound.
#pragma once

namespace ecg {

enum class Loop { main_menu, next_menu, exit, ended };

Loop main_drive();
Loop next_drive();

// Runs loops from `first` until Exit (or ended input); returns how it ended.
Loop dispatch(Loop first);

}  // namespace ecg
