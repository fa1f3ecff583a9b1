/*
 * Writes the program's globals and the current screen's name as one JSON object, read afresh at
 * each call, so a caller can compare two texts to spot a change.
 */
#include "app/state_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "platform/notes.h"
#include "state/state.h"
#include "text/json.h"

namespace ecg {

namespace {

// The shortest %g text that reads back as `v`.
std::string shortest(double v) {
  // JSON has no number for infinity or NaN.
  if (!std::isfinite(v)) return "null";
  char buf[40];
  // 0.1 stops at one digit; 17 are enough for any finite double, so the last pass reads back too.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

}  // namespace

std::string state_line() {
  text::JsonWriter w;
  w.begin_object().key("leadz").value(leadz).key("ha").value(ha).key("p3").value(p3).key("tolead").value(tolead);
  w.key("rmax").value(rmax).key("rtime").value(rtime);
  w.key("rmax_val").number(shortest(rmax_val)).key("rtime_val").number(shortest(rtime_val)).key("t").value(t);
  w.key("screen").value(current_screen()).key("file").value(chosen_file);
  w.key("sim_leadz").value(sim_leadz).key("sim_ha").value(sim_ha).key("sim_p3").value(sim_p3);
  return w.end_object().take();
}

}  // namespace ecg
