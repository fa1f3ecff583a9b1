#include "tools/ecg-tool/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "tools/ecg-tool/import_cli.h"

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
void add_lesson(CLI::App& app, const Streams& io);

namespace {

using Adder = void (*)(CLI::App& app, const Streams& io);
constexpr Adder subcommands[] = {add_info,   add_simulate, add_render, add_sheet,  add_qrs,   add_play,
                                 add_export, add_design,   add_synth,  add_score,  add_lesson,
                                 import::add_import_command};

}  // namespace

void add_commands(CLI::App& app, const Streams& io) {
  for (Adder add : subcommands) add(app, io);
}

namespace {

std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
    for (const std::string& sn : opt->get_snames()) names.push_back("-" + sn);
  }
  return names;
}

// "lesson handout: " for a subcommand, "" for the program itself.
std::string where_prefix(const CLI::App* where) {
  std::string path;
  for (; where && where->get_parent(); where = where->get_parent())
    path = where->get_name() + (path.empty() ? "" : " " + path);
  return path.empty() ? "" : path + ": ";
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
        fail(err, exit_usage, where_prefix(where) + lookup, "unknown option" + did_you_mean(lookup, option_names(*where)));
        return false;
      }
      if (eq == std::string::npos && (long_name ? true : arg.size() == 2) && opt->get_expected_min() > 0)
        wants_value = opt;
      continue;
    }
    const auto subs = where->get_subcommands([](const CLI::App*) { return true; });
    if (subs.empty()) continue;  // a positional value of the subcommand
    const CLI::App* sub = nullptr;
    std::vector<std::string> names;
    for (const CLI::App* s : subs) {
      names.push_back(s->get_name());
      if (s->check_name(arg)) sub = s;
    }
    if (!sub) {
      std::string list;
      for (std::size_t n = 0; n < names.size(); ++n) list += (n ? ", " : "") + names[n];
      const std::string hint = did_you_mean(arg, names);
      fail(err, exit_usage, where_prefix(where) + arg, "unknown subcommand" + (hint.empty() ? " (one of " + list + ")" : hint));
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
    // The subcommand the error is in, however deep.
    for (const CLI::App* sub = a; sub;) {
      const auto chosen = sub->get_subcommands();
      sub = chosen.empty() ? nullptr : chosen.back();
      if (sub) where = where_prefix(sub);
    }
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

int run_tool(int argc, char** argv, const Streams& io) {
  CLI::App app{"Batch and headless companion of the ECG teaching simulator (not for clinical use)"};
  app.name(program_name);
  app.set_version_flag("--version", std::string(program_name) + " " + ECG_VERSION);
  add_commands(app, io);
  return run_cli(app, argc, argv, io.err);
}

}  // namespace ecg::tool
