// The subcommands of ecg-tool that serve the lab around the screen: export
// (a run's samples in mV or its spectra, as CSV or JSON) and design (a FIR
// design of one's own, measured). Each takes checked
// options and returns the exit status, as commands.h describes.
#pragma once

#include "tools/ecg-tool/rhythm.h"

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
  bool force = false;  // read records that do not look like records
  RhythmChoice rhythm;  // the records end to end instead
};
int run_export(const ExportOptions& o, std::ostream& out, std::ostream& err);

// A design for `points` points, measured and printed on `out` as CSV or
// JSON (lab/design.h).
struct DesignOptions {
  FirDesign design;
  int points = 230;
  Format format = Format::csv;
};
int run_design(const DesignOptions& o, std::ostream& out, std::ostream& err);

}  // namespace ecg::tool
