// The running program's state under the lesson's names, apart from the
// rest of program_state.cpp so that what reads no program (the browser's
// lesson module) links none.
#include "app/program.h"
#include "state/state.h"
#include "tools/lesson/program_state.h"

namespace ecg::tool {

ProgramState current_state() {
  ProgramState s;
  s.leadz = leadz;
  s.ha = ha;
  s.p3 = p3;
  s.tolead = tolead;
  s.rmax = rmax;
  s.rtime = rtime;
  s.rmax_val = rmax_val;
  s.rtime_val = rtime_val;
  s.t = t;
  s.screen = current_screen();
  s.file = chosen_file;
  s.sim_leadz = sim_leadz;
  s.sim_ha = sim_ha;
  s.sim_p3 = sim_p3;
  return s;
}

}  // namespace ecg::tool
