// `ecg-tool lesson handout`: a lesson as a printed handout, A4 portrait in
// the sheets' style: the title and introduction, each step's text with the
// keys it asks for, the screen after each snap (the lesson replayed, so the
// pictures are always the program's current ones), the questions with room
// to write, and the answers on a last page marked for the teacher. This part
// replays the lesson and says what goes on the pages; the drawing (Cairo)
// belongs to the ecg-tool program alone and is plugged in with
// set_handout_painter.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/framebuffer.h"
#include "tools/lesson/script.h"

namespace ecg::tool {

struct HandoutOptions {
  std::string lesson;
  std::string output;
  bool answers = true;  // the teacher's last page
  bool answer_screens = true;  // the screens a snap line marks "answer"
};

struct HandoutSnap {
  std::size_t command = 0;  // index into the script's commands
  std::string file;         // the snap's name, as the lesson gives it
  platform::Framebuffer screen;
};

struct HandoutData {
  Script script;
  std::string lesson_file;          // as given
  std::vector<HandoutSnap> snaps;   // in the order they were taken
  bool answers = true;
  bool answer_screens = true;       // false: the snaps marked answer left out
};

// Draws the handout as PDF into `f`; false with `why` on failure.
using HandoutPainter = bool (*)(const HandoutData& d, std::FILE* f, std::string& why);
void set_handout_painter(HandoutPainter painter);

// The whole command: the lesson checked and replayed in a fresh folder with
// the files it needs, the pages drawn into a temporary file renamed to
// `output`.
int run_handout(const HandoutOptions& o, std::istream& in, std::ostream& out, std::ostream& err);

// `ecg-tool lesson check`: each lesson checked and replayed in a fresh
// folder with the files it needs, one line each; the worst status.
int run_lesson_check(const std::vector<std::string>& lessons, std::istream& in, std::ostream& out,
                     std::ostream& err);

}  // namespace ecg::tool
