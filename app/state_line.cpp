/*
 * Joins the shared state, the screen's name and the chosen file into one JSON object, changing
 * none of them. Equal state gives equal text, so a caller can find a change by comparing strings.
 */
#include "app/state_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "platform/notes.h"
#include "state/state.h"

namespace ecg {

namespace {

// The shortest %g text that reads back as `v`.
std::string shortest(double v) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(v)) return "null";
  char buf[40];
  // 0.25 prints as 0.2 with one digit, which reads back differently, so two digits are used.
  // Seventeen are enough for any finite double.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

}  // namespace

std::string state_line() {
  auto whole = [](const char* name, int v) { return std::string("\"") + name + "\":" + std::to_string(v); };
  return "{" + whole("leadz", leadz) + "," + whole("ha", ha) + "," + whole("p3", p3) + "," + whole("tolead", tolead) +
         "," + whole("rmax", rmax) + "," + whole("rtime", rtime) + ",\"rmax_val\":" + shortest(rmax_val) +
         ",\"rtime_val\":" + shortest(rtime_val) + "," + whole("t", t) +
         ",\"screen\":" + platform::json_string(current_screen()) + ",\"file\":" + platform::json_string(chosen_file) +
         "," + whole("sim_leadz", sim_leadz) + "," + whole("sim_ha", sim_ha) + "," + whole("sim_p3", sim_p3) + "}";
}

}  // namespace ecg
