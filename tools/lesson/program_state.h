// The program's state under the names of the state line (app/state_line.h)
// and of `expect` (script.h): read from the running program, or given field
// by field (the web page's lesson module), and held against what a lesson
// expects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lesson/script.h"

namespace ecg::tool {

struct ProgramState {
  int16_t leadz = 1, ha = 4, p3 = 0, tolead = 0, rmax = 0, rtime = 0;
  double rmax_val = 0.0, rtime_val = 0.0;
  int16_t t = 0;
  std::string screen = "start";
  std::string file;  // the record file last chosen in File, "" before
  int16_t sim_leadz = -1, sim_ha = -1, sim_p3 = -1;  // the last Simulate's codes
};

// What the program holds now (state/state.h and the screen it is on).
ProgramState current_state();

// The state as the program's state line gives it (app/state_line.h): one
// JSON object of the fields by name, a field it lacks (or null) left as
// ProgramState starts it, a name it does not know skipped. Nothing when
// the text is no such object; `error` then says where it went wrong.
std::optional<ProgramState> state_from_line(std::string_view line, std::string* error = nullptr);

// The field's value as `expect` would write it: leadz=2, rmax_val=1.04,
// screen="next menu" (quoted when it holds a blank or is empty).
std::string field_text(Field f, const ProgramState& s);
std::string expected_text(const Expected& e);

// Whether the state has the value; rmax_val and rtime_val are compared at
// the decimals the lesson wrote them with (0.62 holds for 0.624).
bool holds(const Expected& e, const ProgramState& s);

// "expected leadz=3, the program has leadz=2" for the ones that do not
// hold (several joined by blanks on each side); "" when all hold.
std::string unmet(const std::vector<Expected>& expected, const ProgramState& s);

}  // namespace ecg::tool
