// The options of simulate, render, export and sheet that go beyond the
// program's codes: a FIR design of one's own in place of the filter codes
// (--design, --taps, --window), --no-smoothing, and the extra noises; and
// the sheet's paper (--speed, --gain, --layout).
#pragma once

#include <array>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "lab/options.h"
#include "lab/sheet.h"
#include "sim/sim.h"
#include "tools/ecg-tool/subcommand.h"

namespace ecg::tool {

// The values as the options give them (the rows of lab/options.h);
// plan_from puts them together.
struct LabArgs {
  lab::OptionValues values;
  std::array<bool, lab::option_count> flags{};  // the flags given, by row
};

// Adds the options of the table to `s` (each value checked as it is read)
// and their help to `footer`.
void add_lab_options(Subcommand& s, LabArgs& a, std::string& footer);

// The plan the options ask for; `filter_given` when --filter was given too.
// On a bad combination prints the usage error and returns nullopt.
std::optional<RunPlan> plan_from(const LabArgs& a, bool filter_given, std::ostream& err);

// Adds the options to `s` and their help to `footer`, and registers
// `command` to run on `*o` with o->plan the plan they ask for (usage error,
// status 1, when the options do not go together).
template <class Options>
void run_with_plan(Subcommand& s, std::string footer, std::shared_ptr<Options> o, const Streams& io,
                   int (*command)(const Options&, std::ostream&, std::ostream&)) {
  auto lab = std::make_shared<LabArgs>();
  add_lab_options(s, *lab, footer);
  s.run(footer, [o, lab, filter_given = s.given("--filter"), io, command] {
    auto plan = plan_from(*lab, filter_given(), io.err);
    if (!plan) return exit_usage;
    o->plan = *plan;
    return command(*o, io.out, io.err);
  });
}

// The sheet's --speed 25|50 and --gain 5|10|20 (mm/s, mm/mV) and --layout.
void add_paper_options(Subcommand& s, lab::PaperChoice& paper, std::string& layout);

}  // namespace ecg::tool
