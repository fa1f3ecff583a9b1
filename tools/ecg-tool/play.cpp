// `ecg-tool play`: the interactive program itself on the headless backend,
// fed by a script (script.h). Each command becomes backend steps; a marker
// before each records which line the program has reached, so errors and a
// program that ended early can name the line. A message the program shows
// about a problem stops the lesson there, unless the script allows them: a
// lesson that mistyped a name would otherwise go on out of step.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <vector>

#include "state/messages.h"
#include "app/program.h"
#include "state/state.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/png/png.h"
#include "platform/system.h"
#include "tools/ecg-tool/commands.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/ecg-tool/script.h"
#include "tools/output/output.h"

namespace ecg::tool {

namespace {

std::string state_line() {
  std::ostringstream s;
  s << "{\"leadz\":" << leadz << ",\"ha\":" << ha << ",\"p3\":" << p3 << ",\"tolead\":" << tolead
    << ",\"rmax\":" << rmax << ",\"rtime\":" << rtime << ",\"rmax_val\":" << shortest(rmax_val)
    << ",\"rtime_val\":" << shortest(rtime_val) << ",\"t\":" << t
    << ",\"screen\":" << json_string(current_screen()) << '}';
  return s.str();
}

bool read_script(const std::string& path, std::istream& in, std::string& text, std::string& why) {
  std::istream* src = &in;
  std::ifstream file;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) {
      why = "cannot open for reading";
      return false;
    }
    src = &file;
  }
  // One byte beyond the limit is enough to know the script is too large.
  text.clear();
  char buf[4096];
  while (text.size() <= max_script_bytes && src->read(buf, sizeof buf).gcount() > 0) text.append(buf, src->gcount());
  if (src->bad()) {
    why = "read failed";
    return false;
  }
  return true;
}

}  // namespace

int run_play(const PlayOptions& o, std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string name = o.script == "-" ? "standard input" : o.script;
  std::string text, why;
  if (!read_script(o.script, in, text, why)) return fail(err, exit_data, name, why);
  if (text.size() > max_script_bytes) {
    // Reading stopped past the limit: the file's own size says how large.
    std::error_code ec;
    const std::uintmax_t size = o.script == "-" ? 0 : std::filesystem::file_size(o.script, ec);
    const std::string limit = std::to_string(max_script_bytes);
    return fail(err, exit_usage, name,
                o.script == "-" || ec ? "too large (more than " + limit + " bytes)"
                                      : "too large (" + std::to_string(size) + " bytes, at most " + limit + ")");
  }
  const std::optional<Script> script = parse_script(text, name, err);
  if (!script) return exit_usage;

  // Snapshot paths are taken from where the tool was started, not from DIR.
  std::vector<std::string> snap_paths;
  for (const Command& c : script->commands) snap_paths.push_back(c.op == Op::snap ? absolute_path(c.text) : "");
  // A picture is renamed into place: it may not replace a link, a device,
  // the script or a record file of DIR (under another name too, as a hard
  // link), and a bad one stops the run before it starts.
  std::vector<std::string> inputs = o.script == "-" ? std::vector<std::string>{} : std::vector{o.script};
  for (const std::string& record_file : platform::list_dat_files(o.dir))
    inputs.push_back((std::filesystem::path(o.dir) / record_file).string());
  for (std::size_t k = 0; k < script->commands.size(); ++k)
    if (script->commands[k].op == Op::snap)
      if (auto bad = output::check_output(snap_paths[k], inputs, "play"))
        return fail(err, exit_data, name + ":" + std::to_string(script->commands[k].line),
                    script->commands[k].text + " " + *bad);

  std::error_code ec;
  if (!std::filesystem::is_directory(o.dir, ec)) {
    const bool exists = std::filesystem::exists(o.dir, ec);
    return fail(err, exit_data, "--dir " + o.dir, exists ? "not a directory" : "no such directory");
  }
  ScopedCwd cwd;
  if (!cwd.enter(o.dir, why)) return fail(err, exit_data, "--dir " + o.dir, why);

  if (script->start_seed)
    platform::set_fixed_time(static_cast<long>(*script->start_seed));
  else
    platform::clear_fixed_time();

  platform::HeadlessBackend backend(!script->nomouse);
  int reached = 0;  // index into commands of the last command started, +1
  int status = exit_ok;
  bool stopped = false;  // by a message
  if (!script->allow_messages) {
    set_message_listener([&](const std::string& message) {
      if (stopped) return;
      stopped = true;
      const int line = reached > 0 ? script->commands[static_cast<std::size_t>(reached) - 1].line : 0;
      const int s = fail(err, exit_data, name + ":" + std::to_string(line),
                         "the program said \"" + text_safe(message) + "\"");
      if (status == exit_ok) status = s;
      backend.drop_script();
    });
  }
  long long px = 0, py = 0;
  for (std::size_t k = 0; k < script->commands.size(); ++k) {
    const Command& c = script->commands[k];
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
        backend.call([&, path = snap_paths[k], text_path = c.text, line = c.line] {
          if (!platform::write_png(path, platform::screen()))
            status = fail(err, exit_data, name + ":" + std::to_string(line), "cannot write " + text_path);
        });
        break;
      case Op::state:
        backend.call([&out] { out << state_line() << '\n'; });
        break;
      case Op::seed:
        backend.call([seed = c.x] {
          platform::set_fixed_time(static_cast<long>(seed));
          platform::srand(static_cast<unsigned>(seed));
        });
        break;
    }
  }

  const int program_status = run_program(backend);
  set_message_listener(nullptr);
  // The backend is a local: nothing may reach it once this returns.
  platform::attach(nullptr);
  cwd.leave();

  if (program_status != ended_by_script) {
    out << "exit " << program_status << '\n';
    if (static_cast<std::size_t>(reached) < script->commands.size()) {
      const int line = script->commands[static_cast<std::size_t>(reached)].line;
      const int s = fail(err, exit_usage, name + ":" + std::to_string(line),
                         "the program ended before this line; it and the lines after it did not run");
      if (status == exit_ok) status = s;
    }
  }
  out.flush();
  return status;
}

void add_play(CLI::App& app, const Streams& io) {
  auto o = std::make_shared<PlayOptions>();
  Subcommand s(app, io, "play", "Run the interactive program from a script");
  s.file(o->script, "script file, or - for standard input", "SCRIPT");
  s.app()
      ->add_option("--dir", o->dir, "the program's current directory, which must exist (default: here)")
      ->type_name("DIR");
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
        "  state          one JSON line: leadz ha p3 tolead rmax rtime rmax_val rtime_val t screen\n"
        "  seed S         fix the clock at S seconds and seed the generator with S; before any\n"
        "                 other command it seeds start-up. Without it the clock is read.\n"
        "  nomouse        first command only: start without a pointer device\n"
        "  allow messages the program may show its messages (\"Cannot open NAME\")\n"
        "When the program ends (Exit), prints \"exit N\"; lines left after that are an error.\n"
        "A message the program shows about a problem (\"Cannot open NAME\", \"Cannot write\n"
        "default.dat\", \"No ECG record in default.dat\") stops the script there with status 2,\n"
        "naming its line, unless the script has the line \"allow messages\". DIR must exist.",
        [o, io] { return run_play(*o, io.in, io.out, io.err); });
}

}  // namespace ecg::tool
