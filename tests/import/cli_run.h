// Runs `ecg-tool import ARGS` in this process, parsed as the tool's main
// parses it, and keeps what it printed.
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ecg-tool/import_cli.h"

namespace ecg::import::test {

struct CliRun {
  int status = 0;
  std::string out, err;
};

inline CliRun run_cli(std::vector<std::string> args) {
  CLI::App app;
  app.name("ecg-tool");
  app.require_subcommand(1);
  std::ostringstream out, err;
  add_import_command(app, {std::cin, out, err});
  args.insert(args.begin(), {"ecg-tool", "import"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  CliRun run;
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    run.status = e.get_name() == "RuntimeError" ? e.get_exit_code() : 1;
    if (e.get_name() != "RuntimeError") err << e.what();
  }
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace ecg::import::test
