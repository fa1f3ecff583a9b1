// Runs `ecg-tool import ARGS` in this process, parsed as the tool's main
// parses it, and keeps what it printed.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ecg-tool/cli.h"

namespace ecg::import::test {

struct CliRun {
  int status = 0;
  std::string out, err;
};

inline CliRun run_cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  args.insert(args.begin(), {"ecg-tool", "import"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  CliRun run;
  run.status = tool::run_tool(static_cast<int>(argv.size()), argv.data(), {std::cin, out, err});
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace ecg::import::test
