// The simulator in a browser page: the same program on the canvas backend.
// It works on the record files of the page's working folder, which the page
// mounts and makes current before this starts. One option, from the page's
// address: --seed S fixes the clock at S seconds, so a lesson gives the same
// noise every time (as ecg-tool's --seed does).
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/program.h"
#include "app/state_line.h"
#include "records/browse.h"
#include "state/state.h"
#include "platform/notes.h"
#include "platform/system.h"
#include "platform/web/web_backend.h"
#include "sim/sim.h"
#include "text/json.h"
#include "text/number.h"

namespace {

EM_JS(void, page_ended, (int status), { Module.ecgPage.ended(status); });
// What the program did (platform/notes.h), for the page's bench and lesson.
EM_JS(void, page_note, (const char* kind, const char* json), {
  if (Module.ecgPage.note) Module.ecgPage.note(UTF8ToString(kind), UTF8ToString(json));
});

// The bench's record choice: record `record` of `file` (0: every record) made
// default.dat, answered with a "record" note:
// {"file":..,"record":K,"result":"done","records":N}, the result otherwise
// "cannot open", "no record", "no such record" or "cannot write".
void serve_record_request(int record, const std::string& file) {
  const ecg::Chosen c = ecg::choose_working_file(file, record < 0 ? 0 : record);
  const char* result = "done";
  switch (c.result) {
    case ecg::Copy::done: break;
    case ecg::Copy::cannot_open: result = "cannot open"; break;
    case ecg::Copy::no_record: result = "no record"; break;
    case ecg::Copy::no_such_record: result = "no such record"; break;
    case ecg::Copy::cannot_write: result = "cannot write"; break;
  }
  ecg::text::JsonWriter w;
  w.begin_object().key("file").value(file).key("record").value(record).key("result").value(result);
  platform::note("record", w.key("records").value(c.records).end_object().take());
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seed") != 0) continue;
    if (const auto seconds = ecg::text::parse_whole(argv[i + 1], 0, 0xffffffffll))
      platform::set_fixed_time(static_cast<long>(*seconds));
  }
  // Static: the page may still ask the backend to draw after main returns.
  static platform::WebBackend canvas;
  platform::set_note_sink([](std::string_view kind, std::string_view json) {
    page_note(std::string(kind).c_str(), std::string(json).c_str());
  });
  canvas.on_request(serve_record_request);
  // The program's state, each time it changed, as it waits: the page's
  // lesson panel holds a lesson's steps against it.
  canvas.when_waiting([sent = std::string()]() mutable {
    std::string now = ecg::state_line();
    if (now == sent) return;
    sent = std::move(now);
    platform::note("state", sent);
  });
  // What a first Simulate would compute once (tables, filter designs, the
  // grid) and the code it runs, done in the program's idle waits for the
  // record format's 230 samples a lead. The steps touch no state of the
  // program. Each step twice, so the engine has run the code it compiles
  // before the first press needs it.
  canvas.when_idle([step = 0]() mutable { return ecg::prepare_run(ecg::buffer_len, step++ / 2); });
  const int status = ecg::run_program(canvas);
  page_ended(status);
  return status;
}
