#include "tools/ecg-tool/cli.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string_view>
#include <vector>
#include <memory>

#include "tools/ecg-tool/commands.h"
#include "tools/ecg-tool/sheet.h"
#include "tools/ecg-tool/truth_commands.h"

namespace ecg::tool {

namespace {

constexpr const char* codes_note =
    "Codes are the program's own and may be any 16-bit number, as at its prompts: "
    "lead 1 II, 2 V1, 3 V4, 4 V6 (any other: V6; --lead also takes the names); noise 0 muscle movement, 1 power line, "
    "2 base-line drift, 3 composite, 4 none; filter 0 none, 1 low-pass, 2 band-reject, "
    "3 high-pass, 4 band-reject (+ high-pass with composite noise). Defaults are the "
    "start-up settings: lead 1, noise 4, filter 0.";

constexpr const char* seed_note =
    "Seed: the program seeds its generator from the clock in seconds at start-up and again "
    "after each record. With --seed S the clock is fixed at S seconds, so every one of those "
    "seeds is S (each record gets the same noise sequence, as in a run that takes less than "
    "a second). Without --seed the clock is read.";

[[noreturn]] void failed(int status) { throw CLI::RuntimeError(status); }

void check(int status) {
  if (status != exit_ok) failed(status);
}

Format format_from(const std::string& s, std::initializer_list<Format> allowed, std::ostream& err) {
  auto f = parse_format(s, allowed);
  if (!f) failed(fail(err, exit_usage, "--format '" + s + "'", "must be " + format_list(allowed)));
  return *f;
}

Codes codes_or_fail(const CodeArgs& a, std::ostream& err, bool lead_only = false) {
  auto c = codes_from(a, err);
  if (!c) failed(exit_usage);
  note_codes(a, *c, err, lead_only);
  return *c;
}

Seed seed_from(const std::string& s, std::ostream& err) {
  if (s.empty()) return std::nullopt;
  auto v = parse_whole(s, 0, UINT32_MAX);
  if (!v) failed(fail(err, exit_usage, "--seed '" + s + "'", "must be a whole number from 0 to 4294967295"));
  return static_cast<uint32_t>(*v);
}

long long record_from(const std::string& s, long long none, std::ostream& err) {
  if (s.empty()) return none;
  auto v = parse_whole(s, 1, max_records);
  if (!v)
    failed(fail(err, exit_usage, "--record '" + s + "'",
                "must be a whole number from 1 to " + std::to_string(max_records)));
  return *v;
}

constexpr const char* record_help = "only the K-th complete record, counted from 1";

void add_codes(CLI::App* sub, CodeArgs& a, bool lead_only = false) {
  sub->add_option("--lead", a.lead, "lead II, V1, V4 or V6 (any case), or its code 1..4 (default II)")->type_name("L");
  if (lead_only) return;
  sub->add_option("--noise", a.noise, "noise code (default 4, none)")->type_name("K");
  sub->add_option("--filter", a.filter, "filter code (default 0, none)")->type_name("F");
}

struct Raw {
  std::string file, format = "text", seed, output, scale = "1", dir = ".", record;
  CodeArgs codes;
  bool force = false;
};

}  // namespace

void add_commands(CLI::App& app, std::istream& in, std::ostream& out, std::ostream& err) {
  {
    auto raw = std::make_shared<Raw>();
    CLI::App* sub = app.add_subcommand("info", "List the complete records of a record file");
    sub->add_option("FILE", raw->file, "record file (1881-byte records)")->required()->type_name("FILE");
    sub->add_option("--format", raw->format, "text (default) or json")->type_name("FORMAT");
    sub->add_flag("--force", raw->force, "list a file even when it does not look like a record file");
    sub->footer(
        "One row per complete record: index from 0, name, age, sex and the four sample counts "
        "as stored; then the size of an incomplete tail, which every reader ignores. JSON is one "
        "document: {\"records\":[...],\"tail_bytes\":N}. A file whose names are not text or "
        "whose counts lie outside 0..230 (another kind of file) is refused with status 2 "
        "unless --force is given.");
    sub->callback([raw, &out, &err] {
      check(run_info({raw->file, format_from(raw->format, {Format::text, Format::json}, err), raw->force}, out,
                     err));
    });
  }
  {
    auto raw = std::make_shared<Raw>();
    CLI::App* sub = app.add_subcommand("simulate", "Run Simulate on a record file and print the state per record");
    sub->add_option("FILE", raw->file, "record file, used as default.dat")->required()->type_name("FILE");
    sub->add_option("--record", raw->record, record_help)->type_name("K");
    add_codes(sub, raw->codes);
    sub->add_option("--seed", raw->seed, "fix the clock at S seconds (0..4294967295)")->type_name("S");
    sub->add_option("--format", raw->format, "text (default), csv or json")->type_name("FORMAT");
    sub->footer(std::string("Runs what Simulate runs from a fresh start: buffers cleared once, every complete "
                            "record in turn, state carried from record to record. After each record prints "
                            "tolead and leads[0] .. leads[229] (%.9g, so single-precision values read back "
                            "exactly): text, one line of 231 numbers separated by single spaces; csv, a header "
                            "then record,tolead,leads_0..; json, one object per line "
                            "{\"record\",\"tolead\",\"leads\"} (null for a value that is not finite). With "
                            "--record K the run reads a copy holding record K alone; its row keeps its index "
                            "in FILE (K - 1).\n\n") +
                codes_note + "\n\n" + seed_note);
    sub->callback([raw, &out, &err] {
      SimulateOptions o;
      o.format = format_from(raw->format, {Format::text, Format::csv, Format::json}, err);
      o.codes = codes_or_fail(raw->codes, err);
      o.seed = seed_from(raw->seed, err);
      o.record = record_from(raw->record, 0, err);
      o.file = raw->file;
      check(run_simulate(o, out, err));
    });
  }
  {
    auto raw = std::make_shared<Raw>();
    CLI::App* sub = app.add_subcommand("render", "Save the screen right after Simulate as a PNG");
    sub->add_option("FILE", raw->file, "record file, used as default.dat")->required()->type_name("FILE");
    sub->add_option("--record", raw->record, record_help)->type_name("K");
    add_codes(sub, raw->codes);
    sub->add_option("--seed", raw->seed, "fix the clock at S seconds (0..4294967295)")->type_name("S");
    sub->add_option("-o,--output", raw->output, "PNG file to write")->required()->type_name("OUT.png");
    sub->add_option("--scale", raw->scale, "each pixel as an N x N block, 1..8 (default 1)")->type_name("N");
    sub->footer(std::string("Runs the program headless from start-up on a temporary copy of FILE, opens the "
                            "next menu, sets the codes and presses S: the picture is the screen the program "
                            "then shows (next menu, Simulate highlighted), an indexed 640 x 480 PNG with the "
                            "VGA palette. With --record K the program works on a copy holding record K alone, "
                            "so the screen shows that record's trace and no other.\n\n") +
                codes_note + "\n\n" + seed_note);
    sub->callback([raw, &out, &err] {
      RenderOptions o;
      o.codes = codes_or_fail(raw->codes, err);
      o.seed = seed_from(raw->seed, err);
      auto scale = parse_whole(raw->scale, 1, max_scale);
      if (!scale) failed(fail(err, exit_usage, "--scale '" + raw->scale + "'", "must be a whole number from 1 to 8"));
      o.scale = static_cast<int>(*scale);
      o.record = record_from(raw->record, 0, err);
      o.file = raw->file;
      o.output = raw->output;
      check(run_render(o, out, err));
    });
  }
  {
    auto raw = std::make_shared<Raw>();
    CLI::App* sub = app.add_subcommand("sheet", "Draw a lesson sheet: one record raw, noisy and filtered, with spectra");
    sub->add_option("FILE", raw->file, "record file")->required()->type_name("FILE");
    sub->add_option("--record", raw->record, "the record to show, counted from 1 (default 1)")->type_name("K");
    add_codes(sub, raw->codes);
    sub->add_option("--seed", raw->seed, "fix the clock at S seconds (0..4294967295)")->type_name("S");
    sub->add_option("-o,--output", raw->output, "the page to write")->required()->type_name("OUT.pdf|OUT.svg|OUT.png");
    CLI::Option* scale = sub->add_option("--scale", raw->scale, "PNG at 96 x N pixels per inch, 1..4 (default 1)")
                             ->type_name("N");
    sub->footer(std::string("One A4 landscape page (PDF, SVG or PNG by the name of OUT) for one record: the "
                            "heading (file, record, diagnosis, age, sex and the settings by name); three strips "
                            "on ECG paper (the raw lead, the lead with the noise and the filtered output Simulate "
                            "plots, shown the right way up, with the paper speed and gain printed), the QRS onset, "
                            "R peak and end of the raw lead marked as `qrs` finds them; and the spectra of the "
                            "three strips in dB through the program's dft, with the response |H| of the filtering "
                            "passes on its own axis and the band edges of each design (30 Hz; 23.5-26.5 Hz; "
                            "0.75 Hz). The record runs as if the file held it alone; the three runs share one "
                            "clock, printed on the page. Not for clinical use.\n\n") +
                codes_note + "\n\n" + seed_note);
    sub->callback([raw, scale, &out, &err] {
      SheetOptions o;
      o.codes = codes_or_fail(raw->codes, err);
      o.seed = seed_from(raw->seed, err);
      o.record = record_from(raw->record, 1, err);
      if (scale->count() > 0) {
        auto n = parse_whole(raw->scale, 1, max_sheet_scale);
        if (!n)
          failed(fail(err, exit_usage, "--scale '" + raw->scale + "'",
                      "must be a whole number from 1 to " + std::to_string(max_sheet_scale)));
        o.scale = static_cast<int>(*n);
      }
      o.file = raw->file;
      o.output = raw->output;
      check(run_sheet(o, out, err));
    });
  }
  {
    auto raw = std::make_shared<Raw>();
    CLI::App* sub = app.add_subcommand("qrs", "Detect the QRS complex of every record");
    sub->add_option("FILE", raw->file, "record file")->required()->type_name("FILE");
    add_codes(sub, raw->codes, true);
    sub->add_option("--format", raw->format, "text (default), json or csv")->type_name("FORMAT");
    sub->footer(
        "Each complete record is analysed as a fresh detection right after start-up (R time 0, "
        "leads[0] 0) on its raw lead: index, name, R amplitude (mV), R time (s), onset and end "
        "indices, QRS width (s) and the verdict, Normal when the name is \"normal\" in any case, "
        "else Abnormal. JSON is one object per line with the keys index, name, r_amplitude_mv, "
        "r_time_s, onset, end, qrs_width_s, verdict. Not for clinical use.");
    sub->callback([raw, &out, &err] {
      QrsOptions o;
      o.format = format_from(raw->format, {Format::text, Format::json, Format::csv}, err);
      o.leadz = codes_or_fail(raw->codes, err, true).leadz;
      o.file = raw->file;
      check(run_qrs(o, out, err));
    });
  }
  {
    auto raw = std::make_shared<Raw>();
    CLI::App* sub = app.add_subcommand("play", "Run the interactive program from a script");
    sub->add_option("SCRIPT", raw->file, "script file, or - for standard input")->required()->type_name("SCRIPT");
    sub->add_option("--dir", raw->dir, "the program's current directory, which must exist (default: here)")->type_name("DIR");
    sub->footer(
        "Runs the program itself on the headless backend in DIR (where it finds its record "
        "files and default.dat), one script command per wait of the program. The whole "
        "script is checked first; a bad line stops the tool before anything runs.\n\n"
        "Commands, one per line; blank lines and lines starting with # are skipped (a # later\n"
        "in a line is part of it):\n"
        "  key C          a character, or enter esc backspace tab space left right up down\n"
        "                 home end pgup pgdn ins del f1..f12\n"
        "  move X Y       pointer to (X, Y), 0..639 x 0..479\n"
        "  down, up       left button down; all buttons up\n"
        "  click [X Y]    down, one pass, up (at X Y if given)\n"
        "  type TEXT      a line typed at a prompt, Enter included\n"
        "  passes N       let the program run N loop passes\n"
        "  snap FILE.png  the screen as an indexed PNG; a relative path is taken from the\n"
        "                 directory the tool was started in, not DIR\n"
        "  state          one JSON line: leadz ha p3 tolead rmax rtime rmax_val rtime_val t screen\n"
        "  seed S         fix the clock at S seconds and seed the generator with S; before any\n"
        "                 other command it seeds start-up. Without it the clock is read.\n"
        "  nomouse        first command only: start without a pointer device\n"
        "  allow messages the program may show its messages (\"Cannot open NAME\")\n"
        "When the program ends (Exit), prints \"exit N\"; lines left after that are an error.\n"
        "A message the program shows about a problem (\"Cannot open NAME\", \"Cannot write\n"
        "default.dat\", \"No ECG record in default.dat\") stops the script there with status 2,\n"
        "naming its line, unless the script has the line \"allow messages\". DIR must exist.");
    sub->callback([raw, &in, &out, &err] { check(run_play({raw->file, raw->dir}, in, out, err)); });
  }
  add_synth_command(app, out, err);
  add_score_command(app, out, err);
}

namespace {

std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// "; did you mean X?" for the nearest of `names`, when it is near enough to
// be a slip rather than another word: a prefix, or a few edits away.
std::string suggestion(const std::string& typed, const std::vector<std::string>& names) {
  std::string best;
  std::size_t best_d = std::string::npos;
  for (const std::string& n : names) {
    const std::size_t d = n.rfind(typed, 0) == 0 && typed.size() >= 3 ? 1 : edit_distance(typed, n);
    if (d < best_d) {
      best_d = d;
      best = n;
    }
  }
  if (best.empty() || best_d > std::max<std::size_t>(2, typed.size() / 3)) return "";
  return "; did you mean " + best + "?";
}

std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
    for (const std::string& sn : opt->get_snames()) names.push_back("-" + sn);
  }
  return names;
}

// Looks for an unknown subcommand or option before CLI11 does, so that the
// message can name the nearest one. Works from the registered names alone,
// so every subcommand and option is covered, whenever it was added. Returns
// false after printing the error.
bool names_known(const CLI::App& app, int argc, char** argv, std::ostream& err) {
  const CLI::App* where = &app;
  const CLI::Option* wants_value = nullptr;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--") break;  // the rest are values
    if (wants_value) {
      wants_value = nullptr;
      continue;
    }
    const bool dashed = arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1])) &&
                        arg[1] != '.';
    if (dashed) {
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(0, eq);
      const bool long_name = arg.rfind("--", 0) == 0;
      // A cluster of short flags (-abc) or a short option with its value
      // attached (-ofile) is CLI11's to read.
      const std::string lookup = long_name ? name : name.substr(0, 2);
      const CLI::Option* opt = where->get_option_no_throw(lookup);
      if (!opt) {
        const std::string in = where == &app ? "" : where->get_name() + ": ";
        fail(err, exit_usage, in + lookup, "unknown option" + suggestion(lookup, option_names(*where)));
        return false;
      }
      if (eq == std::string::npos && (long_name ? true : arg.size() == 2) && opt->get_expected_min() > 0)
        wants_value = opt;
      continue;
    }
    if (where != &app) continue;  // a positional value of the subcommand
    const CLI::App* sub = nullptr;
    std::vector<std::string> names;
    for (const CLI::App* s : app.get_subcommands([](const CLI::App*) { return true; })) {
      names.push_back(s->get_name());
      if (s->check_name(arg)) sub = s;
    }
    if (!sub) {
      std::string list;
      for (std::size_t n = 0; n < names.size(); ++n) list += (n ? ", " : "") + names[n];
      const std::string hint = suggestion(arg, names);
      fail(err, exit_usage, arg, "unknown subcommand" + (hint.empty() ? " (one of " + list + ")" : hint));
      return false;
    }
    where = sub;
  }
  return true;
}

}  // namespace

int run_cli(CLI::App& app, int argc, char** argv, std::ostream& err) {
  if (!names_known(app, argc, argv, err)) return exit_usage;
  app.require_subcommand(1);
  app.failure_message([](const CLI::App* a, const CLI::Error& e) {
    std::string where;
    for (const CLI::App* sub : a->get_subcommands()) where = sub->get_name() + ": ";
    return std::string(program_name) + ": " + where + e.what() + "\nRun with --help for more information.\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    // A failing subcommand reports its own status; anything CLI11 refuses
    // is a usage error.
    if (e.get_name() == "RuntimeError" || status == 0) return status;
    return exit_usage;
  }
  return exit_ok;
}

}  // namespace ecg::tool
