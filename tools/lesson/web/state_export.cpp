// The program's state for the web page's lesson panel, an export of the
// browser build: one JSON object as `ecg-tool play` prints it with `state`.
// The page calls it while the program waits for input; the text stays valid
// until the next call.
#include <emscripten.h>

#include <string>

#include "tools/lesson/program_state.h"

extern "C" EMSCRIPTEN_KEEPALIVE const char* ecg_state_json() {
  static std::string answer;
  answer = ecg::tool::state_json(ecg::tool::current_state());
  return answer.c_str();
}
