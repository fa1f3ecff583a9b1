// `ecg-tool lesson`: lessons as a teacher uses them. `check` replays and
// verifies lessons as `play --check` does, each in a fresh folder holding
// the record files it needs, as a fresh browser gets them; `handout` draws
// one as a printed handout (handout.h).
#include <filesystem>
#include <memory>
#include <ostream>
#include <utility>

#include "platform/atomic_file.h"
#include "tools/ecg-tool/common.h"
#include "tools/ecg-tool/handout.h"
#include "tools/ecg-tool/lesson_collect.h"
#include "tools/ecg-tool/lesson_kit.h"
#include "tools/ecg-tool/lesson_pack.h"
#include "tools/ecg-tool/replay.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/output/output.h"

namespace fs = std::filesystem;

namespace ecg::tool {

namespace {

// Stays null until set_handout_painter is called; run_handout then refuses with a data error,
// while the other lesson commands work without it.
HandoutPainter painter = nullptr;

std::string display_name(const std::string& path) { return path == "-" ? "standard input" : path; }

// The lesson checked, the files it needs in a fresh folder, and the run.
struct Replayed {
  // Empty when the lesson could not be loaded. `run` holds a real result only once the lesson has
  // been loaded and checked and its folder made, so look at `status` before using either.
  std::optional<Script> script;
  RunResult run;
  int status = exit_ok;
};

// Goes through load, check, folder, run and verdict in that order, and the first failure returns
// with its status, its message having gone to `err`. Both `lesson check` and `lesson handout` come
// through here, so a lesson that fails the one cannot be drawn by the other; they differ only in
// the hooks they pass.
Replayed replay_lesson(const std::string& path, std::istream& in, const RunHooks& hooks, std::ostream& err) {
  Replayed r;
  const std::string name = display_name(path);
  r.script = load_script(path, name, in, err, r.status);
  if (!r.script) return r;
  if ((r.status = check_lesson(*r.script, name, err)) != exit_ok) return r;
  // A local, so the folder object lasts through the run and its verdict and is gone when the
  // function returns; nothing in the result may rely on its path.
  LessonFolder folder;
  if ((r.status = folder.make(*r.script, path, err)) != exit_ok) return r;
  r.run = run_script(*r.script, name, folder.path(), hooks, err);
  r.status = check_played(name, r.run, err);
  return r;
}

}  // namespace

void set_handout_painter(HandoutPainter p) { painter = p; }

// The cheap refusals come first: a bad output name, a missing painter, an output that clashes with
// the lesson. Only then is the lesson replayed, with a hook collecting its screens, and the
// drawing starts once the replay has succeeded, so a failing lesson leaves no handout.
int run_handout(const HandoutOptions& o, std::istream& in, std::ostream&, std::ostream& err) {
  if (auto why = output::name_problem(o.output, ".pdf")) return fail(err, exit_usage, "-o '" + o.output + "'", *why);
  if (!painter) return fail(err, exit_data, "lesson handout", "this build of ecg-tool cannot draw");
  std::vector<std::string> inputs;
  // Standard input has no path the output could clash with, so it is left out of the inputs.
  if (o.lesson != "-") inputs.push_back(o.lesson);
  if (auto why = output::check_output(o.output, inputs, "lesson handout")) return fail(err, exit_data, o.output, *why);
  const std::string output = absolute_path(o.output);

  HandoutData d;
  d.lesson_file = o.lesson;
  d.answers = o.answers;
  d.answer_screens = o.answer_screens;
  RunHooks hooks;
  // The hook keeps the index of the snap command with its screen and leaves the file name empty,
  // to be filled in once the script has been moved into `d`. It refers to `d`, which must outlive
  // the replay.
  hooks.snap = [&d](std::size_t k, const platform::Framebuffer& screen) {
    d.snaps.push_back({k, "", screen});
    return true;
  };
  Replayed r = replay_lesson(o.lesson, in, hooks, err);
  if (r.status != exit_ok) return r.status;
  // Nor may it replace a record file the lesson brings.
  if (o.lesson != "-")
    for (const Need& n : r.script->needs) inputs.push_back((fs::absolute(o.lesson).parent_path() / n.file).string());
  // The second check is needed because the record files are known only after the lesson has been
  // read; they are looked for beside the lesson, so lessons/a.txt needing b.dat adds lessons/b.dat
  // to the inputs.
  if (auto why = output::check_output(o.output, inputs, "lesson handout")) return fail(err, exit_data, o.output, *why);
  d.script = std::move(*r.script);
  // Must follow the move above, since the names are looked up in d.script: a snap taken at command
  // 7 gets the text of commands[7].
  for (HandoutSnap& snap : d.snaps) snap.file = d.script.commands[snap.command].text;
  // A failed write (a full disk) is named as such, whatever Cairo made of
  // it; the drawing's own troubles (no font) otherwise.
  platform::AtomicFile file(output);
  // The order of the || chain matters: nothing is painted unless the file opened, and nothing is
  // committed unless the painter succeeded. In the message a recorded file error wins over the
  // painter's reason, and file.why() also serves when the painter gave none.
  std::string why;
  if (!file.file() || !painter(d, file.file(), why) || !file.commit())
    return fail(err, exit_data, o.output, "cannot write: " + (file.error() != 0 || why.empty() ? file.why() : why));
  return exit_ok;
}

// A failed lesson does not stop the ones after it; each gets its own folder and its own line. The
// problems themselves go to `err`, so `out` holds just one verdict per lesson.
int run_lesson_check(const std::vector<std::string>& lessons, std::istream& in, std::ostream& out,
                     std::ostream& err) {
  int worst = exit_ok;
  for (const std::string& path : lessons) {
    RunHooks checked;
    checked.note_goals_met_at_start = true;
    const Replayed r = replay_lesson(path, in, checked, err);
    if (r.status == exit_ok)
      out << display_name(path) << ": ok, " << lesson_summary(*r.script, r.run) << '\n';
    else
      out << display_name(path) << ": FAILED\n";
    // A larger status counts as worse, so a usage error (1) followed by a data error (2) and a
    // good lesson (0) ends as 2.
    worst = std::max(worst, r.status);
  }
  out.flush();
  return worst;
}

// `lesson` is only a group, and each command under it registers its own callback. The option
// values sit in shared pointers copied into those callbacks, because they are filled in by parsing
// after this function has returned.
void add_lesson(CLI::App& app, const Streams& io) {
  CLI::App& lesson = Subcommand::group(
      app, "lesson", "List, copy and check lessons, make handouts and platform packages of them, collect lab reports",
      "A lesson is a play script with a title, steps, expects and questions (see ecg-tool play --help); the "
      "record files its needs lines name are kept beside it. Run ecg-tool lesson list --help, lesson copy --help, "
      "lesson check --help, lesson handout --help, lesson pack --help or lesson collect --help for each.");
  add_lesson_kit(&lesson, io);
  add_lesson_pack(&lesson, io);
  add_lesson_collect(lesson, io);

  auto files = std::make_shared<std::vector<std::string>>();
  Subcommand check(lesson, io, "check", "Replay lessons and check every expect, one line per lesson");
  check.texts("LESSON", *files, "lesson files, - for standard input", "LESSON", Subcommand::Need::required);
  check.run("Each lesson is checked (a title, steps that each ask for input and have an expect, every ask with "
            "its answer) and replayed in a fresh temporary folder holding copies of the record files it needs, "
            "taken from beside it, as `play --check` runs it: every expect must hold, the program may show none "
            "of its messages unless the lesson allows them, and it must not end. Prints \"LESSON: ok, ...\" or "
            "\"LESSON: FAILED\" after the problem for each; the status is the worst of them.",
            [files, io] { return run_lesson_check(*files, io.in, io.out, io.err); });

  auto o = std::make_shared<HandoutOptions>();
  // Holds the negative flag as typed; the handout's callback turns it into the positive `answers`,
  // which cannot be done here because nothing has been parsed yet.
  auto no_answers = std::make_shared<bool>(false);
  Subcommand handout(lesson, io, "handout", "Draw a lesson as a printed handout (PDF)");
  handout.file(o->lesson, "lesson file, or - for standard input", "LESSON");
  handout.output(o->output, "the handout to write", "OUT.pdf");
  handout.flag("--no-answers", *no_answers, "leave out the last page, the answers for the teacher");
  auto no_answer_screens = std::make_shared<bool>(false);
  handout.flag("--no-answer-screens", *no_answer_screens,
               "leave out the screens a snap line marks answer (snap FILE.png answer)");
  handout.run("A4 portrait pages in the style of the lesson sheets: the lesson's title and introduction, each "
              "step's text and the keys it asks for, the screen after each snap line, its questions with room to "
              "write, each on the page of the screen it asks about (the last snap at or before it; shown again "
              "where that lies on an earlier page), and, on a last page marked for the teacher, the answers. The lesson is checked and replayed "
              "first, as `lesson check` does, so the pictures are the program's own; a lesson that fails writes "
              "nothing. Not for clinical use.",
              [o, no_answers, no_answer_screens, io] {
                o->answers = !*no_answers;
                o->answer_screens = !*no_answer_screens;
                return run_handout(*o, io.in, io.out, io.err);
              });
}

}  // namespace ecg::tool
