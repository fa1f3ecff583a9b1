// Running a play script or lesson on the headless backend, shared by `play`
// and `lesson`: the script file read whole, the program run with every
// command as backend steps, and a fresh working folder for a lesson that
// brings its record files. A marker before each command records the line
// the program has reached, so errors and a program that ended early name
// the line. A message the program shows about a problem, or an expect that
// does not hold, stops the run there: a lesson out of step would otherwise
// go on doing the wrong things.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/framebuffer.h"
#include "tools/lesson/script.h"

namespace ecg::tool {

// Reads and parses the script at `path` ("-": `in`); `name` is how messages
// call it. Prints the problem and sets `status` when it cannot.
std::optional<Script> load_script(const std::string& path, const std::string& name, std::istream& in,
                                  std::ostream& err, int& status);

// What a run does with what the script takes from the program.
struct RunHooks {
  // At each snap: the command's index and the screen. False stops the run
  // with status 2 (the hook has said why).
  std::function<bool(std::size_t command, const platform::Framebuffer& screen)> snap;
  // At each state line.
  std::function<void(const std::string& json)> state;
  // A lesson's check: a note for each step whose goal (step_goal) already
  // holds before its first command; the page then waits for the student's
  // first input, but the teacher may have meant an expect of what changes.
  bool note_goals_met_at_start = false;
};

struct RunResult {
  bool ran = false;        // the program was started
  int status = 0;          // 0, or the status of the first problem
  int program_status = 0;  // as run_program returns it: 255 for Exit, or ended_by_script
  int end_line = 0;        // the line the program had reached when it ended
  int expects = 0;         // expect lines that held
};

// Runs `script` with `dir`, which must exist, as the program's current
// directory, the clock set as its seed says. Every expect is checked where
// it stands; the first that fails, or a message of the program unless the
// script allows them, stops the run with status 2. A program that ends
// before the last line is an error naming the first line left.
RunResult run_script(const Script& script, const std::string& name, const std::string& dir, const RunHooks& hooks,
                     std::ostream& err);

// Every file the script needs is a regular file in `dir`; else prints which
// is not and returns exit_data.
int check_needs(const Script& script, const std::string& name, const std::string& dir, std::ostream& err);

// The lesson's problems (lesson_problems) printed as "NAME:LINE: what";
// exit_usage when there are any.
int check_lesson(const Script& script, const std::string& name, std::ostream& err);

// After a lesson's run: its status, or exit_data when the program ended
// (Exit), which a lesson must not do: the web page would stop there.
int check_played(const std::string& name, const RunResult& run, std::ostream& err);
// "6 steps, 12 expects held, 3 questions".
std::string lesson_summary(const Script& script, const RunResult& run);

// A fresh temporary folder holding copies of the files a lesson needs, taken
// from beside the lesson file, as the web page gives them to a fresh
// browser; removed with the object, also when SIGINT or SIGTERM ends the
// program.
class LessonFolder {
 public:
  LessonFolder() = default;
  ~LessonFolder();
  LessonFolder(const LessonFolder&) = delete;
  LessonFolder& operator=(const LessonFolder&) = delete;
  // Prints the problem and returns exit_data when a file is missing, does
  // not look like a record file or cannot be copied.
  int make(const Script& script, const std::string& lesson_path, std::ostream& err);
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
  int slot_ = -1;
};

}  // namespace ecg::tool
