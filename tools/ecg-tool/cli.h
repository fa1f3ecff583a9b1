// The command line of ecg-tool over CLI11: one subcommand per job, --help on
// each, every value checked by the subcommand with a message naming it. The
// table of subcommands is cli.cpp's; the parse is compiled in subcommand.cpp,
// the one file that includes CLI11.
#pragma once

#include <iosfwd>

#include "tools/base/tool.h"

namespace CLI {
class App;
}

namespace ecg::tool {

// Registers every subcommand on `app` (the table in cli.cpp). A failing
// subcommand throws CLI::RuntimeError with its exit status.
void add_commands(CLI::App& app, const Streams& io);

// Parses and runs; returns the exit status: 0, 1 for a usage error (CLI11's
// own included), 2 for a data or I/O error. An unknown subcommand or option
// is reported on `err` with the nearest registered name.
int run_cli(CLI::App& app, int argc, char** argv, std::ostream& err);

// The whole tool, named and versioned, with every subcommand: run_cli's status.
int run_tool(int argc, char** argv, const Streams& io);

}  // namespace ecg::tool
