// The lesson panel's module (ecglesson.wasm): the lesson file read by the
// parser ecg-tool uses and each step held against the program's state by the
// same rules as `ecg-tool play`. A module of its own, apart from the
// program's: only a page that opens a lesson fetches it, and the program's
// state reaches it as the state line the program told the page
// (app/state_line.h), read by the tool's own reader. It never waits; each
// answer stays valid until the next call.
#include <emscripten.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tools/lesson/lesson_text.h"
#include "tools/lesson/script.h"
#include "tools/lesson/program_state.h"
#include "tools/lesson/report.h"
#include "text/json.h"

namespace {

ecg::tool::Script lesson;
std::string lesson_text;  // as loaded: a report names it by its hash
std::string answer;

// {"ok":false,"error":...}
const char* refused(const std::string& why) {
  answer = ecg::text::JsonWriter().begin_object().key("ok").value(false).key("error").value(why).end_object().take();
  return answer.c_str();
}

}  // namespace

// Parses a lesson file's text (`name` for the messages) and keeps it:
// {"ok":true,"lesson":{...}} or {"ok":false,"errors":[...]}
// (tools/lesson/lesson_text.h).
// The largest lesson file the parser takes, in bytes: the page reads no more.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned lesson_max_bytes() { return static_cast<unsigned>(ecg::tool::max_script_bytes); }

extern "C" EMSCRIPTEN_KEEPALIVE const char* lesson_load(const char* text, const char* name) {
  lesson = {};
  lesson_text = text ? text : "";
  answer = ecg::tool::parse_lesson_json(lesson_text, name ? name : "lesson", lesson);
  return answer.c_str();
}

// "" when the program's state, its state line as the program told it the
// page (app/state_line.h), has reached step `step` (0..) of the lesson; else
// what it lacks ("expected leadz=3, the program has leadz=2").
extern "C" EMSCRIPTEN_KEEPALIVE const char* lesson_unmet(int step, const char* state_line) {
  if (step < 0 || static_cast<std::size_t>(step) >= lesson.steps.size()) {
    answer = "no such step";
    return answer.c_str();
  }
  std::string why;
  const std::optional<ecg::tool::ProgramState> s = ecg::tool::state_from_line(state_line ? state_line : "", &why);
  if (!s) {
    answer = "the program's state line cannot be read: " + why;
    return answer.c_str();
  }
  answer = ecg::tool::unmet(ecg::tool::step_goal(lesson, lesson.steps[static_cast<std::size_t>(step)]), *s);
  return answer.c_str();
}

// How `typed` answers question `question` (0..) of step `step`, an ask
// number question: "right" within its tolerance, "wrong", or "" when it is
// no number (or the question none of that kind).
extern "C" EMSCRIPTEN_KEEPALIVE const char* lesson_number_answer(int step, int question, const char* typed) {
  answer.clear();
  if (step < 0 || static_cast<std::size_t>(step) >= lesson.steps.size()) return answer.c_str();
  const auto& qs = lesson.steps[static_cast<std::size_t>(step)].questions;
  if (question < 0 || static_cast<std::size_t>(question) >= qs.size()) return answer.c_str();
  const ecg::tool::Question& q = qs[static_cast<std::size_t>(question)];
  if (!q.number) return answer.c_str();
  if (const std::optional<bool> right = ecg::tool::number_answer_right(q, typed ? typed : ""))
    answer = *right ? "right" : "wrong";
  return answer.c_str();
}

// The lab report of the loaded lesson from the page's account of what the
// student did (tools/lesson/report.h): {"ok":true,"report":TEXT}, TEXT being
// report.json sealed, or {"ok":false,"error":...}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* report_seal(const char* account) {
  std::string why;
  const auto r = ecg::tool::report_from_account(account ? account : "", lesson, lesson_text, why);
  if (!r) return refused(why);
  answer = ecg::text::JsonWriter().begin_object().key("ok").value(true).key("report").value(ecg::tool::sealed_report(*r))
               .end_object().take();
  return answer.c_str();
}

// Whether a report.json reads and its seal holds: {"ok":true,"lesson_id":..,
// "lesson_sha256":..} or {"ok":false,"error":...}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* report_verify(const char* text) {
  std::string why;
  const auto r = ecg::tool::read_report(text ? text : "", why);
  if (!r) return refused(why);
  if (!r->seal_holds) return refused("the checksum does not match: the report was changed after it was made");
  answer = ecg::text::JsonWriter().begin_object().key("ok").value(true).key("lesson_id").value(r->lesson_id)
               .key("lesson_sha256").value(r->lesson_sha256).end_object().take();
  return answer.c_str();
}

// The score of the page's account (as report_seal takes it):
// {"ok":true,"score":0..100,"status":"completed"|"incomplete","steps":S,
// "by_student":B,"numbers":Q,"numbers_right":R} or {"ok":false,"error":...}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* report_score(const char* account) {
  std::string why;
  const auto r = ecg::tool::report_from_account(account ? account : "", lesson, lesson_text, why);
  if (!r) return refused(why);
  const ecg::tool::ReportScore s = ecg::tool::report_score(*r);
  answer = ecg::text::JsonWriter().begin_object().key("ok").value(true).key("score").value(s.score)
               .key("status").value(s.completed ? "completed" : "incomplete").key("steps").value(s.steps)
               .key("by_student").value(s.by_student).key("numbers").value(s.numbers)
               .key("numbers_right").value(s.numbers_right).end_object().take();
  return answer.c_str();
}
