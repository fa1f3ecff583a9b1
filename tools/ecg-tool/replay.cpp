/*
 * Plays a script against the program without a display. Each command becomes one or more steps
 * queued on a headless backend, and then the program runs once and works through them. Checks,
 * snapshots and line markers are queued as callbacks, so they run later, inside the program's run,
 * and report through local variables they share by reference. The result of the run then feeds the
 * lesson's verdict and summary. A lesson's record files must lie in the working folder before the
 * run, either found there or copied into a temporary one.
 */
#include "tools/ecg-tool/replay.h"

#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/program.h"
#include "app/state_line.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/temp_files.h"
#include "platform/system.h"
#include "state/messages.h"
#include "tools/ecg-tool/common.h"
#include "tools/lesson/program_state.h"

namespace fs = std::filesystem;

namespace ecg::tool {

namespace {

std::string at_line(const std::string& name, int line) { return name + ":" + std::to_string(line); }

}  // namespace

// `status` is written only on failure, together with an empty result; after a success it keeps the
// caller's value.
std::optional<Script> load_script(const std::string& path, const std::string& name, std::istream& in,
                                  std::ostream& err, int& status) {
  std::istream* src = &in;
  std::ifstream file;
  if (path != "-") {
    std::error_code ec;
    // Opening a directory as a stream can succeed on Linux and fail only at the first read, so it
    // is ruled out here with a clearer message.
    if (fs::is_directory(path, ec)) {
      status = fail(err, exit_data, name, "a directory, not a script");
      return std::nullopt;
    }
    file.open(path, std::ios::binary);
    if (!file) {
      status = fail(err, exit_data, name, "cannot open for reading");
      return std::nullopt;
    }
    src = &file;
  }
  // One byte beyond the limit is enough to know the script is too large.
  std::string text;
  // The last read of a file is usually short and marks the stream as failed, yet its bytes count:
  // the loop goes by gcount, not by the stream's state.
  char buf[4096];
  while (text.size() <= max_script_bytes && src->read(buf, sizeof buf).gcount() > 0) text.append(buf, src->gcount());
  // A normal end of input sets the eof and fail bits, not bad, so this catches real read errors
  // only.
  if (src->bad()) {
    status = fail(err, exit_data, name, "read failed");
    return std::nullopt;
  }
  if (text.size() > max_script_bytes) {
    // Reading stopped past the limit: the file's own size says how large.
    std::error_code ec;
    // Standard input has no size to ask for, and file_size may fail too; in both cases the message
    // names just the limit.
    const std::uintmax_t size = path == "-" ? 0 : fs::file_size(path, ec);
    const std::string limit = std::to_string(max_script_bytes);
    status = fail(err, exit_usage, name,
                  path == "-" || ec ? "too large (more than " + limit + " bytes)"
                                    : "too large (" + std::to_string(size) + " bytes, at most " + limit + ")");
    return std::nullopt;
  }
  std::optional<Script> script = parse_script(text, name, err);
  if (!script) status = exit_usage;
  return script;
}

// Works in two phases: the loop over the commands only queues steps, and run_program then carries
// them out. Whatever a queued callback needs must therefore still exist at that time.
// result.status keeps the first problem, and later ones do not replace it.
RunResult run_script(const Script& script, const std::string& name, const std::string& dir, const RunHooks& hooks,
                     std::ostream& err) {
  RunResult result;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    const bool exists = fs::exists(dir, ec);
    result.status = fail(err, exit_data, "--dir " + dir, exists ? "not a directory" : "no such directory");
    return result;
  }
  ScopedCwd cwd;
  std::string why;
  if (!cwd.enter(dir, why)) {
    result.status = fail(err, exit_data, "--dir " + dir, why);
    return result;
  }

  // Without a seed the clock is released explicitly, as a run before this one in the same process
  // may have fixed it.
  if (script.start_seed)
    platform::set_fixed_time(static_cast<long>(*script.start_seed));
  else
    platform::clear_fixed_time();

  platform::HeadlessBackend backend(!script.nomouse);
  int reached = 0;  // index into commands of the last command started, +1
  bool stopped = false;
  // The first problem stops the run: the steps left are dropped.
  auto stop = [&](int line, int status, const std::string& what) {
    if (stopped) return;
    stopped = true;
    const int s = fail(err, status, at_line(name, line), what);
    if (result.status == exit_ok) result.status = s;
    backend.drop_script();
  };
  if (!script.allow_messages) {
    // The listener refers to locals of this function, which is why it is removed right after the
    // run. A message before the first command has no line and is reported with 0.
    set_message_listener([&](const std::string& message) {
      const int line = reached > 0 ? script.commands[static_cast<std::size_t>(reached) - 1].line : 0;
      stop(line, exit_data, "the program said \"" + text_safe(message) + "\"");
    });
  }
  // The pointer's place is followed while queueing, so a click without coordinates lands where the
  // last move or placed click was: after a move to 100,50 it clicks at 100,50.
  long long px = 0, py = 0;
  std::size_t next_step = 0;
  for (std::size_t k = 0; k < script.commands.size(); ++k) {
    const Command& c = script.commands[k];
    // Steps hold indices into the commands. A step whose first command is 3 gets its note queued
    // when k is 3, ahead of that command; several steps may start at the same k.
    for (; next_step < script.steps.size() && script.steps[next_step].first <= k; ++next_step) {
      const Step& st = script.steps[next_step];
      if (!hooks.note_goals_met_at_start || st.first == st.end) continue;
      // Not a fault: the page waits for the student's first input before it
      // marks a step done. A teacher may still have meant another expect.
      backend.call([&, goal = step_goal(script, st), line = st.line] {
        // The goal and line were copied into this closure because `st` is gone by the time it
        // runs.
        if (!goal.empty() && unmet(goal, current_state()).empty())
          remark(err, at_line(name, line) +
                        ": the step's expect already holds when the step begins: the page marks it done at the "
                        "student's first input");
      });
    }
    // Queued ahead of the command, so a problem the command causes is reported with its own line.
    // `k` is captured by value, since the loop has long moved on when this runs.
    backend.call([&reached, k] { reached = static_cast<int>(k) + 1; });
    switch (c.op) {
      case Op::key: backend.key(static_cast<int>(c.x)); break;
      case Op::ext_key: backend.ext_key(static_cast<int>(c.x)); break;
      case Op::move:
        px = c.x;
        py = c.y;
        backend.move(static_cast<int>(px), static_cast<int>(py));
        break;
      case Op::down: backend.down(); break;
      case Op::up: backend.up(); break;
      case Op::click:
        if (c.at) {
          px = c.x;
          py = c.y;
        }
        backend.click(static_cast<int>(px), static_cast<int>(py));
        break;
      case Op::type: backend.type(c.text); break;
      case Op::passes: backend.passes(static_cast<int>(c.x)); break;
      case Op::snap:
        backend.call([&, k] {
          // The hook has already printed its reason, so this stops the run directly and not
          // through `stop`, which would add a second message.
          if (hooks.snap && !hooks.snap(k, platform::screen())) {
            if (result.status == exit_ok) result.status = exit_data;
            stopped = true;
            backend.drop_script();
          }
        });
        break;
      case Op::state:
        backend.call([&] {
          if (hooks.state) hooks.state(state_line());
        });
        break;
      case Op::expect:
        backend.call([&, k] {
          // Looked up again by index, because `c` belongs to a loop pass that is over when this
          // runs.
          const Command& e = script.commands[k];
          const std::string wrong = unmet(e.expected, current_state());
          if (wrong.empty())
            ++result.expects;
          else
            stop(e.line, exit_data, wrong);
        });
        break;
      case Op::seed:
        // The seed takes effect at its place among the steps, not while queueing, and sets the
        // clock and the random numbers together.
        backend.call([seed = c.x] {
          platform::set_fixed_time(static_cast<long>(seed));
          platform::srand(static_cast<unsigned>(seed));
        });
        break;
    }
  }

  result.ran = true;
  // All the queued callbacks run inside this call; `reached`, `stopped` and `result` have their
  // final values from the run only after it.
  result.program_status = run_program(backend);
  set_message_listener(nullptr);
  // The backend is a local: nothing may reach it once this returns.
  platform::attach(nullptr);
  cwd.leave();

  result.end_line = reached > 0 ? script.commands[static_cast<std::size_t>(reached) - 1].line : 0;
  // `reached` counts the commands started, so it is also the index of the first one left: with 10
  // commands and 7 started, commands[7] is the eighth. A run already stopped by a problem is not
  // reported a second time here.
  if (result.program_status != ended_by_script && !stopped &&
      static_cast<std::size_t>(reached) < script.commands.size()) {
    const int line = script.commands[static_cast<std::size_t>(reached)].line;
    const int s = fail(err, exit_usage, at_line(name, line),
                       "the program ended before this line; it and the lines after it did not run");
    if (result.status == exit_ok) result.status = s;
  }
  return result;
}

int check_needs(const Script& script, const std::string& name, const std::string& dir, std::ostream& err) {
  for (const Need& n : script.needs) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(dir) / n.file, ec))
      return fail(err, exit_data, at_line(name, n.line),
                  "needs " + n.file + ", which is not in " + (dir == "." ? "this folder" : dir) +
                      "; copy it there from beside the lesson, or run ecg-tool lesson check, which does");
  }
  return exit_ok;
}

int check_lesson(const Script& script, const std::string& name, std::ostream& err) {
  const std::vector<std::string> problems = lesson_problems(script);
  for (const std::string& p : problems) {
    const std::size_t colon = p.find(": ");
    const std::string line = p.substr(0, colon);
    fail(err, exit_usage, line == "0" ? name : name + ":" + line, p.substr(colon + 2));
  }
  return problems.empty() ? exit_ok : exit_usage;
}

std::string lesson_summary(const Script& script, const RunResult& run) {
  int questions = 0;
  for (const Step& st : script.steps) questions += static_cast<int>(st.questions.size());
  // Picks the singular for exactly 1, so 0 gives "0 steps".
  auto count = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  return count(static_cast<int>(script.steps.size()), "step", "steps") + ", " +
         count(run.expects, "expect held", "expects held") + ", " + count(questions, "question", "questions");
}

int check_played(const std::string& name, const RunResult& run, std::ostream& err) {
  // A problem during the run goes first, so the message about Exit does not hide it.
  if (run.status != exit_ok) return run.status;
  if (run.program_status == exit_status)
    return fail(err, exit_data, name + ":" + std::to_string(run.end_line),
                "the program ended (Exit) here; a lesson leaves it running, as the web page does");
  return exit_ok;
}

// An empty dir_ means no folder was made. The folder is deleted before its slot is given up, so a
// signal in between still finds it registered.
LessonFolder::~LessonFolder() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
  platform::forget_temp_file(slot_);
}

// A failure after the folder exists needs no cleanup here: dir_ is already set, and the destructor
// removes whatever was copied.
int LessonFolder::make(const Script& script, const std::string& lesson_path, std::ostream& err) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "ecg-tool.XXXXXX").string();
  // The pattern's X's are replaced in place, so afterwards `pattern` is the real name. dir_ takes
  // it only on success, which keeps the destructor from deleting a folder that was not made.
  if (!platform::make_temp_folder(pattern, slot_)) return fail(err, exit_data, pattern, "cannot make a temporary folder");
  dir_ = pattern;
  // A bare file name has no parent folder, so the path is made absolute first. A lesson from
  // standard input has no place of its own and uses the current folder.
  const fs::path beside = lesson_path == "-" ? fs::path(".") : fs::absolute(lesson_path, ec).parent_path();
  for (const Need& n : script.needs) {
    const fs::path source = beside / n.file;
    const std::string where = at_line(lesson_path == "-" ? "standard input" : lesson_path, n.line);
    // This test follows links, so a link to a regular file passes it; the next test looks at the
    // link itself.
    if (!fs::is_regular_file(source, ec))
      return fail(err, exit_data, where, "needs " + n.file + ", which is not beside the lesson (" + source.string() + ")");
    // A link may lead anywhere: a lesson brings its files themselves.
    if (fs::is_symlink(fs::symlink_status(source, ec)))
      return fail(err, exit_data, where,
                  "needs " + n.file + ", which is a symbolic link (" + source.string() +
                      "); a lesson brings its record files themselves: put the file there");
    if (check_record_file(source.string(), err) != exit_ok) return exit_data;
    fs::copy_file(source, fs::path(dir_) / n.file, ec);
    if (ec) return fail(err, exit_data, source.string(), "cannot copy to " + dir_ + ": " + ec.message());
  }
  return exit_ok;
}

}  // namespace ecg::tool
