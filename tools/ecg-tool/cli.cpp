#include "tools/ecg-tool/cli.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "tools/import/import_cli.h"

namespace ecg::tool {

// Every subcommand, in the order --help lists them. Each registers itself
// from a file of its own; a new one is declared and listed here.
void add_info(CLI::App& app, const Streams& io);
void add_simulate(CLI::App& app, const Streams& io);
void add_render(CLI::App& app, const Streams& io);
void add_sheet(CLI::App& app, const Streams& io);
void add_qrs(CLI::App& app, const Streams& io);
void add_play(CLI::App& app, const Streams& io);
void add_export(CLI::App& app, const Streams& io);
void add_design(CLI::App& app, const Streams& io);
void add_synth(CLI::App& app, const Streams& io);
void add_score(CLI::App& app, const Streams& io);

namespace {

using Adder = void (*)(CLI::App& app, const Streams& io);
constexpr Adder subcommands[] = {add_info,   add_simulate, add_render, add_sheet, add_qrs,   add_play,
                                 add_export, add_design,   add_synth,  add_score, import::add_import_command};

}  // namespace

void add_commands(CLI::App& app, const Streams& io) {
  for (Adder add : subcommands) add(app, io);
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
// so every subcommand and option is covered. Returns false after printing
// the error.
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
