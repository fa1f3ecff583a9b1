// A design of one's own and extra noises as text, as the web page's links
// and its Design panel write them:
//   design=bandstop:49-51&taps=51&window=hamming&symmetric=1&unit_gain=1&smoothing=0&gain=1
//   &mains=60&mains_mv=0.2&white=20
// each part optional, read by the rows of lab/options.h that ecg-tool's
// --design, --taps, --window, --symmetric, --unit-gain, --no-smoothing
// (smoothing=0), --noise-gain, --mains, --mains-mv and --white read too.
#pragma once

#include <string>
#include <string_view>

#include "sim/sim.h"

namespace ecg::lab {

struct PlanText {
  RunPlan plan;
  bool own = false;   // the plan asks for more than the program's own run
  std::string error;  // what is wrong with the text; empty when nothing is
};

PlanText parse_plan_text(std::string_view text);

}  // namespace ecg::lab
