// A parsed lesson in other words: what a step asks for, in words (the
// handout's "Keys:" line and the web page's panel), and the whole lesson as
// JSON for the web page, which runs this same parser in the browser.
#pragma once

#include <string>
#include <string_view>

#include "tools/lesson/script.h"

namespace ecg::tool {

// What the step asks for: its do line where it has one, else from its
// input lines: "F, type ptb_mi.dat and Enter, N, L (Lead Selection)",
// a point on the plot as "point at 0.97 s, 0.94 mV". Empty when the step
// has no input.
std::string step_keys(const Script& script, const Step& step);

// The lesson as one JSON object: title, intro, needs, seed (null without
// one) and steps, each with its line, text, paragraphs, keys (step_keys),
// questions ({ask, answer: [paragraphs]}, and for an ask number question
// number: {unit, tolerance as written}) and input: {"op":"key","text":C}
// for a key that types C, {"op":"key","dom":CODE} for a named key (the
// KeyboardEvent.code a page queues), {"op":"type","text":T}, {"op":"move",
// "x","y"}, {"op":"click"} (with "x","y" when it moves first),
// {"op":"down"}, {"op":"up"} and {"op":"passes","n"}.
std::string lesson_json(const Script& s);

// Parses `text` (named `name` in messages) as a lesson for the web page:
// {"ok":true,"lesson":{...}}, or {"ok":false,"errors":["NAME:LINE: what",
// ...]} for a bad line or a script that is no lesson (lesson_problems).
// `parsed` receives the lesson when it is one.
std::string parse_lesson_json(std::string_view text, const std::string& name, Script& parsed);

}  // namespace ecg::tool
