// `ecg-tool lesson list` and `lesson copy`: the lessons the package installs
// (share/ecg-simulator/lessons beside the program's bin/, or --lessons DIR),
// listed with their titles, and one copied whole into a folder of one's own
// to run and edit.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/ecg-tool/commands.h"

namespace CLI {
class App;
}

namespace ecg::tool {

// Where the installed lessons are: ../share/ecg-simulator/lessons from the
// folder of the running program when it is there, else the folder the
// build was configured to install them in.
std::string installed_lessons();

struct LessonListOptions {
  std::string lessons;  // the folder of lessons; empty: installed_lessons()
};
// One line per lesson folder (one holding lesson.txt), by name: the name,
// blanks to a column, and the lesson's title.
int run_lesson_list(const LessonListOptions& o, std::ostream& out, std::ostream& err);

struct LessonCopyOptions {
  std::string lessons;  // as above
  std::string name;     // a lesson's folder name, as `list` prints it
  std::string dir;      // the folder to make; empty: NAME in the current folder
};
// Copies every file of the lesson's folder into `dir`, made whole or not at
// all (a folder that exists and is not empty is refused).
int run_lesson_copy(const LessonCopyOptions& o, std::ostream& out, std::ostream& err);

void add_lesson_kit(CLI::App* lesson, const Streams& io);

}  // namespace ecg::tool
