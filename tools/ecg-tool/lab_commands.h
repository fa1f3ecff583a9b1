// The subcommands of ecg-tool that serve the lab around the screen: export
// (a run's samples in mV or its spectra, as CSV or JSON). Each takes checked
// options and returns the exit status, as commands.h describes.
#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <string>

#include "tools/ecg-tool/commands.h"

namespace ecg::tool {

// The Simulate run of every complete record of `file` in turn (with
// `record` K >= 1, of record K as if the file held it alone), written as
// lab/export.h describes to `output` ("-": `out`).
struct ExportOptions {
  std::string file;
  Codes codes;
  Seed seed;
  long long record = 0;  // 0: every record
  bool spectra = false;
  Format format = Format::csv;
  std::string output;
  RunPlan plan;  // designs and noises beyond the codes
};
int run_export(const ExportOptions& o, std::ostream& out, std::ostream& err);

// Registers export on `app`; results go to `out`, messages to `err`.
void add_lab_commands(CLI::App& app, std::ostream& out, std::ostream& err);

}  // namespace ecg::tool
