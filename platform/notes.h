// What the program did, told to whoever shows it beside the screen (the web
// edition's bench): a kind and a JSON object. Nothing listens in the window
// and the batch tool; a note then costs nothing but the test for a listener.
//
//   "simulate"  {"lead","noise","filter","records","seeds":[...]} after a run
//   "qrs"       the figures of the QRS report as it goes up
//   "file"      {"name"} once File made that file the working file
//   "listing"   {"names":[...]} the File screen's entries, in screen order
//   "record"    the answer to the page's request for one record of a file
//   "state"     the state line (app/state_line.h) each time it changed, as
//               the web program waits for input, for the lesson panel
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "text/json.h"

namespace platform {

using NoteSink = std::function<void(std::string_view kind, std::string_view json)>;

// Where notes go from now on; an empty sink drops them.
void set_note_sink(NoteSink sink);
// Whether a sink listens.
bool noting();
void note(std::string_view kind, std::string_view json);

// The JSON of a note's strings is text/json.h's.
using ecg::text::json_string;

}  // namespace platform
