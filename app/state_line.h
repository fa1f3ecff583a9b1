// The program's state as one line of JSON, under the names the batch tool's
// `state` command prints and a lesson's `expect` lines read (tools/lesson/):
// leadz, ha, p3, tolead, rmax, rtime, rmax_val, rtime_val, t, screen, file,
// sim_leadz, sim_ha, sim_p3. The web edition sends it to its page each
// time it changed, before the program waits for input.
#pragma once

#include <string>

namespace ecg {

// One JSON object, the names in the order above; numbers as the shortest
// text that reads back as the same value, text as platform::json_string
// writes it.
std::string state_line();

}  // namespace ecg
