// The subcommands around records with known truth: `synth` makes them from
// the McSharry model, `score` grades the program's QRS detection against a
// truth file. Each registers itself on the command line.
#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>

namespace ecg::tool {

void add_synth_command(CLI::App& app, std::ostream& out, std::ostream& err);
void add_score_command(CLI::App& app, std::ostream& out, std::ostream& err);

}  // namespace ecg::tool
