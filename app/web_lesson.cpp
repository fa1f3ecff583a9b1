// The web page's lesson panel (web/lessons.js) reads its lesson through the
// same parser as ecg-tool (tools/lesson/) and holds each step against the
// program's state with the same rules as `ecg-tool play`. Called by the page
// between the program's passes, while it waits for input; each answer stays
// valid until the next call.
#include <emscripten.h>

#include <string>

#include "tools/lesson/lesson_text.h"
#include "tools/lesson/program_state.h"

namespace {

ecg::tool::Script lesson;
std::string answer;

}  // namespace

// Parses a lesson file's text (`name` for the messages) and keeps it for
// ecg_lesson_unmet: {"ok":true,"lesson":{...}} or {"ok":false,"errors":[...]}
// (tools/lesson/lesson_text.h).
extern "C" EMSCRIPTEN_KEEPALIVE const char* ecg_lesson_load(const char* text, const char* name) {
  lesson = {};
  answer = ecg::tool::parse_lesson_json(text ? text : "", name ? name : "lesson", lesson);
  return answer.c_str();
}

// "" when the program has reached step `step` (0..) of the lesson, else
// what it lacks ("expected leadz=3, the program has leadz=2").
extern "C" EMSCRIPTEN_KEEPALIVE const char* ecg_lesson_unmet(int step) {
  if (step < 0 || static_cast<std::size_t>(step) >= lesson.steps.size()) {
    answer = "no such step";
  } else {
    const auto& st = lesson.steps[static_cast<std::size_t>(step)];
    answer = ecg::tool::unmet(ecg::tool::step_goal(lesson, st), ecg::tool::current_state());
  }
  return answer.c_str();
}

// The program's state as `ecg-tool play` prints it with `state`.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ecg_state_json() {
  answer = ecg::tool::state_json(ecg::tool::current_state());
  return answer.c_str();
}
