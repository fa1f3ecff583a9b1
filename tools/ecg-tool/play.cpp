// `ecg-tool play`: the interactive program itself on the headless backend,
// fed by a script (tools/lesson/script.h), run by replay.h. Pictures are
// written where the tool was started; with --check nothing is written and
// the script must be a lesson the web page can guide a student through.
#include <filesystem>
#include <ostream>
#include <vector>

#include "app/program.h"
#include "tools/ecg-tool/common.h"
#include "platform/png/png.h"
#include "platform/system.h"
#include "tools/ecg-tool/commands.h"
#include "tools/ecg-tool/replay.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/output/output.h"

namespace ecg::tool {

// Loads a script, checks everything that can be checked beforehand, then runs it and turns the
// result into output and a status. The order matters: script, lesson rules, picture paths and
// needed files are each tested before run_script, so a refusal at any of these leaves no picture
// written. Normal and --check runs share this path and differ in the hooks handed to run_script
// and in how its result is judged. The hooks tie a picture to its command through the command's
// index in the script. add_play describes the options and the script language, and calls run_play.
int run_play(const PlayOptions& o, std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string name = o.script == "-" ? "standard input" : o.script;
  int status = exit_ok;
  const std::optional<Script> script = load_script(o.script, name, in, err, status);
  if (!script) return status;
  // Whatever status check_lesson gives for a failed check, the tool ends with exit_usage.
  if (o.check && check_lesson(*script, name, err) != exit_ok) return exit_usage;

  // Snapshot paths are taken from where the tool was started, not from DIR.
  std::vector<std::string> snap_paths;
  // One entry per command, empty for those that are not snap, so that the same index serves both
  // lists. For key, snap a.png, key, run from /home/u, the list is "", "/home/u/a.png", "".
  for (const Command& c : script->commands) snap_paths.push_back(c.op == Op::snap ? absolute_path(c.text) : "");
  // A picture is renamed into place: it may not replace a link, a device,
  // the script or a record file of DIR (under another name too, as a hard
  // link), and a bad one stops the run before it starts.
  std::vector<std::string> inputs = o.script == "-" ? std::vector<std::string>{} : std::vector{o.script};
  // The record files of DIR join the script as files no picture may overwrite. A script from
  // standard input has no file to protect, so the list then holds the record files alone.
  for (const std::string& record_file : platform::list_dat_files(o.dir))
    inputs.push_back((std::filesystem::path(o.dir) / record_file).string());
  // This test runs with --check too, so a snap line it refuses fails the check even though no
  // picture would be written. The first problem ends the run, named by its script line.
  for (const Command& c : script->commands)
    if (const std::string why = snap_problem(*script, c); !why.empty())
      return fail(err, exit_usage, name + ":" + std::to_string(c.line), why);
  // Only a run that writes pictures needs its targets tested against the inputs. The message shows
  // the path as the script has it, not the absolute one.
  if (!o.check)
    for (std::size_t k = 0; k < script->commands.size(); ++k)
      if (script->commands[k].op == Op::snap)
        if (auto bad = output::check_output(snap_paths[k], inputs, "play"))
          return fail(err, exit_data, name + ":" + std::to_string(script->commands[k].line),
                      script->commands[k].text + " " + *bad);
  // The files named by needs lines are looked for in DIR, in both modes, before the program
  // starts.
  if (const int s = check_needs(*script, name, o.dir, err); s != exit_ok) return s;

  // With --check the snap and state hooks stay unset, so neither pictures nor JSON lines come from
  // here; only the noting of goals already met at the start is switched on.
  RunHooks hooks;
  hooks.note_goals_met_at_start = o.check;
  if (!o.check) {
    // The hook receives the command's index and finds both the prepared path and the script line
    // by it. Capturing locals by reference holds because run_script is called below, while they
    // still exist. On a failed write it reports the line itself and returns false.
    hooks.snap = [&](std::size_t k, const platform::Framebuffer& screen) {
      if (platform::write_png(snap_paths[k], screen)) return true;
      fail(err, exit_data, name + ":" + std::to_string(script->commands[k].line),
           "cannot write " + script->commands[k].text);
      return false;
    };
    hooks.state = [&out](const std::string& json) { out << json << '\n'; };
  }
  const RunResult run = run_script(*script, name, o.dir, hooks, err);
  // A check takes its status from check_played, not directly from run.status, and prints its one
  // summary line only when that status is exit_ok.
  if (o.check) {
    status = check_played(name, run, err);
    if (status == exit_ok) out << name << ": ok, " << lesson_summary(*script, run) << '\n';
  } else {
    status = run.status;
    // The exit line appears only when the program ran and ended by itself; ended_by_script marks a
    // run that the script's end stopped, which has no exit status of the program to show.
    if (run.ran && run.program_status != ended_by_script) out << "exit " << run.program_status << '\n';
  }
  out.flush();
  return status;
}

void add_play(CLI::App& app, const Streams& io) {
  // The options are shared with the lambda below, which runs after this function has returned.
  auto o = std::make_shared<PlayOptions>();
  Subcommand s(app, io, "play", "Run the interactive program from a script or lesson");
  s.file(o->script, "script file, or - for standard input", "SCRIPT");
  s.text("--dir", o->dir, "the program's current directory, which must exist (default: here)", "DIR");
  s.flag("--check", o->check,
         "write nothing: check that the script is a lesson and that every expect holds, and print one line");
  // This text is the reference for script writers. The parser is separate code, so a change to a
  // command or to its limits has to be made here as well.
  s.run("Runs the program itself on the headless backend in DIR (where it finds its record files and default.dat), "
        "one script command per wait of the program. The whole script is checked first; a bad line stops the tool "
        "before anything runs.\n\n"
        "Commands, one per line; blank lines and lines starting with # are skipped (a # later\n"
        "in a line is part of it):\n"
        "  key C          a character, or enter esc backspace tab space left right up down\n"
        "                 home end pgup pgdn ins del f1..f12\n"
        "  move X Y       pointer to (X, Y), 0..639 x 0..479\n"
        "  down, up       left button down; all buttons up\n"
        "  click [X Y]    down, one pass, up (at X Y if given)\n"
        "  type TEXT      a line typed at a prompt, Enter included\n"
        "  passes N       let the program run N loop passes\n"
        "  snap FILE.png  the screen as an indexed PNG (the name ends in .png); a relative\n"
        "                 path is taken from the directory the tool was started in, not DIR\n"
        "  state          one JSON line: leadz ha p3 tolead rmax rtime rmax_val rtime_val t\n"
        "                 screen file\n"
        "  expect NAME=VALUE ...\n"
        "                 the state the program must be in here, with the names of the state\n"
        "                 line (file: the record file last chosen in File); quote a value\n"
        "                 with blanks: screen=\"next menu\". rmax_val and rtime_val hold when\n"
        "                 the value rounds to the decimals written. One that does not hold\n"
        "                 stops the script with status 2.\n"
        "  seed S         fix the clock at S seconds and seed the generator with S; before any\n"
        "                 other command it seeds start-up. Without it the clock is read.\n"
        "  nomouse        first command only: start without a pointer device\n"
        "  allow messages the program may show its messages (\"Cannot open NAME\")\n"
        "Lesson lines (optional; the text may be any UTF-8):\n"
        "  title TEXT     the lesson's title, before the first step\n"
        "  needs FILE.dat a record file kept beside the lesson; DIR must hold it\n"
        "  step TEXT      starts a step; the input lines after it are what it asks, its\n"
        "                 expect lines what it reaches\n"
        "  say TEXT       a paragraph of the step (before the first step: of the introduction)\n"
        "  ask TEXT       a question of the step, followed by\n"
        "  answer TEXT    its answer (more answer lines: more paragraphs)\n"
        "When the program ends (Exit), prints \"exit N\"; lines left after that are an error.\n"
        "A message the program shows about a problem (\"Cannot open NAME\", \"Cannot write\n"
        "default.dat\", \"No ECG record in default.dat\") stops the script there with status 2,\n"
        "naming its line, unless the script has the line \"allow messages\". DIR must exist.",
        [o, io] { return run_play(*o, io.in, io.out, io.err); });
}

}  // namespace ecg::tool
