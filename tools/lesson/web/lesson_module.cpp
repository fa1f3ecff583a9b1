// The lesson panel's module (ecglesson.wasm): the lesson file read by the
// parser ecg-tool uses and each step held against the program's state by the
// same rules as `ecg-tool play`. A module of its own, apart from the
// program's: only a page that opens a lesson fetches it, and the program's
// state reaches it as the values of the state line the program told the
// page (app/state_line.h). It never waits; each answer stays valid until the
// next call.
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "tools/lesson/lesson_text.h"
#include "tools/lesson/script.h"
#include "tools/lesson/program_state.h"

namespace {

ecg::tool::Script lesson;
std::string answer;

}  // namespace

// Parses a lesson file's text (`name` for the messages) and keeps it:
// {"ok":true,"lesson":{...}} or {"ok":false,"errors":[...]}
// (tools/lesson/lesson_text.h).
// The largest lesson file the parser takes, in bytes: the page reads no more.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned lesson_max_bytes() { return static_cast<unsigned>(ecg::tool::max_script_bytes); }

extern "C" EMSCRIPTEN_KEEPALIVE const char* lesson_load(const char* text, const char* name) {
  lesson = {};
  answer = ecg::tool::parse_lesson_json(text ? text : "", name ? name : "lesson", lesson);
  return answer.c_str();
}

// "" when the program's state, given field by field as its state line
// names them, has reached step `step` (0..) of the lesson; else what it
// lacks ("expected leadz=3, the program has leadz=2").
extern "C" EMSCRIPTEN_KEEPALIVE const char* lesson_unmet(int step, const char* screen, const char* file, int leadz,
                                                         int ha, int p3, int tolead, int rmax, int rtime, int t,
                                                         int sim_leadz, int sim_ha, int sim_p3, double rmax_val,
                                                         double rtime_val) {
  if (step < 0 || static_cast<std::size_t>(step) >= lesson.steps.size()) {
    answer = "no such step";
    return answer.c_str();
  }
  ecg::tool::ProgramState s;
  s.screen = screen ? screen : "";
  s.file = file ? file : "";
  s.leadz = static_cast<int16_t>(leadz);
  s.ha = static_cast<int16_t>(ha);
  s.p3 = static_cast<int16_t>(p3);
  s.tolead = static_cast<int16_t>(tolead);
  s.rmax = static_cast<int16_t>(rmax);
  s.rtime = static_cast<int16_t>(rtime);
  s.t = static_cast<int16_t>(t);
  s.sim_leadz = static_cast<int16_t>(sim_leadz);
  s.sim_ha = static_cast<int16_t>(sim_ha);
  s.sim_p3 = static_cast<int16_t>(sim_p3);
  s.rmax_val = rmax_val;
  s.rtime_val = rtime_val;
  answer = ecg::tool::unmet(ecg::tool::step_goal(lesson, lesson.steps[static_cast<std::size_t>(step)]), s);
  return answer.c_str();
}
