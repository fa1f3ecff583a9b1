// The options of simulate, render, export and sheet that go beyond the
// program's codes: a FIR design of one's own in place of the filter codes
// (--design, --taps, --window), --no-smoothing, and the extra noises.
#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <optional>
#include <string>

#include "lab/sheet.h"
#include "sim/sim.h"
#include "tools/ecg-tool/common.h"

namespace ecg::tool {

struct LabArgs {
  std::string design, taps, window;
  bool no_smoothing = false;
  std::string noise_gain, mains, mains_mv, white;
};

// Adds the options to `sub`, their values going to `a`.
void add_lab_options(CLI::App* sub, LabArgs& a);

// The plan the options ask for; `codes` are the code options as typed (a
// design stands in place of --filter). On a bad value prints the usage
// error and returns nullopt.
std::optional<RunPlan> plan_from(const LabArgs& a, const CodeArgs& codes, std::ostream& err);

// The same for a subcommand's callback: throws CLI::RuntimeError with
// exit_usage after printing the error.
RunPlan plan_or_throw(const LabArgs& a, const CodeArgs& codes, std::ostream& err);

// The sheet's --speed 25|50 and --gain 5|10|20 (mm/s, mm/mV), and --layout
// FILE.json for where the drawing put things.
struct PaperArgs {
  std::string speed, gain, layout;
};
void add_paper_options(CLI::App* sub, PaperArgs& a);
// The choice they make (0: the largest that fits); throws as plan_or_throw.
lab::PaperChoice paper_or_throw(const PaperArgs& a, std::ostream& err);

// A line for the footers of the subcommands that take these options.
extern const char* const lab_options_note;

}  // namespace ecg::tool
