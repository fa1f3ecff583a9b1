#include "tools/ecg-tool/lab_options.h"

#include <ostream>

#include "lab/design.h"

namespace ecg::tool {

const char* const lab_options_note =
    "--design TYPE:F1[-F2] runs a window-method FIR design of one's own through the program's filtering pass "
    "in place of --filter: lowpass or highpass with one cut-off, bandpass or bandstop with two, in Hz at 125 "
    "samples/s (0 < F1 < F2 < 62.5); --taps N coefficients (1..230, default: the lead's length, as the "
    "program's designs; more than the lead has are cut to its length) and --window rect, hann, hamming, "
    "blackman (default) or kaiser:BETA. lowpass:30, bandstop:23.5-26.5 and highpass:0.75 are filters 1, 2 "
    "and 3 exactly. --no-smoothing leaves out the 1-2-1 smoothing that ends the filtering step.";

void add_lab_options(CLI::App* sub, LabArgs& a) {
  sub->add_option("--design", a.design, "a FIR design in place of --filter: lowpass:F, highpass:F, bandpass:F1-F2, "
                                        "bandstop:F1-F2 (Hz)")
      ->type_name("TYPE:F1[-F2]");
  sub->add_option("--taps", a.taps, "coefficients of --design, 1..230 (default: the lead's length)")->type_name("N");
  sub->add_option("--window", a.window, "window of --design: rect, hann, hamming, blackman (default), kaiser:BETA")
      ->type_name("W");
  sub->add_flag("--no-smoothing", a.no_smoothing, "leave out the 1-2-1 smoothing after the filtering passes");
}

std::optional<RunPlan> plan_from(const LabArgs& a, const CodeArgs& codes, std::ostream& err) {
  RunPlan plan;
  plan.filter.smoothing = !a.no_smoothing;
  if (a.design.empty()) {
    if (!a.taps.empty()) {
      fail(err, exit_usage, "--taps", "only with --design (the program's filters are the lead's length)");
      return std::nullopt;
    }
    if (!a.window.empty()) {
      fail(err, exit_usage, "--window", "only with --design (the program's filters use the Blackman window)");
      return std::nullopt;
    }
    return plan;
  }
  if (!codes.filter.empty()) {
    fail(err, exit_usage, "--design", "takes the place of --filter; give one of them");
    return std::nullopt;
  }
  auto design = lab::parse_design(a.design);
  if (!design) {
    fail(err, exit_usage, "--design '" + a.design + "'", lab::design_form);
    return std::nullopt;
  }
  if (!a.taps.empty()) {
    auto taps = parse_whole(a.taps, 1, lab::max_taps);
    if (!taps) {
      fail(err, exit_usage, "--taps '" + a.taps + "'", "must be a whole number from 1 to " + std::to_string(lab::max_taps));
      return std::nullopt;
    }
    design->taps = static_cast<int>(*taps);
  }
  if (!a.window.empty() && !lab::parse_window(a.window, *design)) {
    fail(err, exit_usage, "--window '" + a.window + "'", lab::window_form);
    return std::nullopt;
  }
  plan.filter.design = design;
  return plan;
}

}  // namespace ecg::tool

namespace ecg::tool {

RunPlan plan_or_throw(const LabArgs& a, const CodeArgs& codes, std::ostream& err) {
  auto plan = plan_from(a, codes, err);
  if (!plan) throw CLI::RuntimeError(exit_usage);
  return *plan;
}

}  // namespace ecg::tool
