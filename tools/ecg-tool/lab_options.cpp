#include "tools/ecg-tool/lab_options.h"

#include <charconv>
#include <cmath>
#include <ostream>

#include "lab/design.h"

namespace ecg::tool {

const char* const lab_options_note =
    "--design TYPE:F1[-F2] runs a window-method FIR design of one's own through the program's filtering pass "
    "in place of --filter: lowpass or highpass with one cut-off, bandpass or bandstop with two, in Hz at 125 "
    "samples/s (0 < F1 < F2 < 62.5); --taps N coefficients (1..230, default: the lead's length, as the "
    "program's designs; more than the lead has are cut to its length) and --window rect, hann, hamming, "
    "blackman (default) or kaiser:BETA. lowpass:30, bandstop:23.5-26.5 and highpass:0.75 are filters 1, 2 "
    "and 3 exactly. --no-smoothing leaves out the 1-2-1 smoothing that ends the filtering step.\n\n"
    "Noises beyond the codes, drawn from the program's generator after the chosen noise (so --seed repeats "
    "them): --noise-gain G scales the chosen noise (1 as the program makes it, 0 none; 0..100); --mains 50|60 "
    "adds a mains sinusoid of --mains-mv A mV (default 0.2; 50 Hz is 0.8 pi and 60 Hz 0.96 pi rad/sample) "
    "with a random phase; --white SNR_DB adds Gaussian white noise at that signal-to-noise ratio against the "
    "lead's power.";

void add_lab_options(CLI::App* sub, LabArgs& a) {
  sub->add_option("--design", a.design, "a FIR design in place of --filter: lowpass:F, highpass:F, bandpass:F1-F2, "
                                        "bandstop:F1-F2 (Hz)")
      ->type_name("TYPE:F1[-F2]");
  sub->add_option("--taps", a.taps, "coefficients of --design, 1..230 (default: the lead's length)")->type_name("N");
  sub->add_option("--window", a.window, "window of --design: rect, hann, hamming, blackman (default), kaiser:BETA")
      ->type_name("W");
  sub->add_flag("--no-smoothing", a.no_smoothing, "leave out the 1-2-1 smoothing after the filtering passes");
  sub->add_option("--noise-gain", a.noise_gain, "the chosen noise times G, 0..100 (default 1)")->type_name("G");
  sub->add_option("--mains", a.mains, "add a mains sinusoid of 50 or 60 Hz")->type_name("50|60");
  sub->add_option("--mains-mv", a.mains_mv, "its amplitude in mV, above 0 and at most 10 (default 0.2)")->type_name("A");
  sub->add_option("--white", a.white, "add Gaussian white noise at this SNR in dB, -40..100")->type_name("SNR_DB");
}

namespace {

// A decimal number lo..hi, nothing else.
std::optional<double> parse_real(const std::string& s, double lo, double hi) {
  double v = 0;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (first != last && *first == '+') ++first;
  auto [p, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || p != last || first == last || !std::isfinite(v) || v < lo || v > hi) return std::nullopt;
  return v;
}

bool noises_from(const LabArgs& a, NoisePlan& n, std::ostream& err) {
  if (!a.noise_gain.empty()) {
    auto g = parse_real(a.noise_gain, 0, 100);
    if (!g) return fail(err, exit_usage, "--noise-gain '" + a.noise_gain + "'", "must be a number from 0 to 100"), false;
    n.gain = *g;
  }
  if (!a.mains.empty()) {
    if (a.mains != "50" && a.mains != "60")
      return fail(err, exit_usage, "--mains '" + a.mains + "'", "must be 50 or 60 (Hz)"), false;
    n.mains_hz = a.mains == "50" ? 50 : 60;
  }
  if (!a.mains_mv.empty()) {
    if (a.mains.empty()) return fail(err, exit_usage, "--mains-mv", "only with --mains 50 or 60"), false;
    auto mv = parse_real(a.mains_mv, 0, 10);
    if (!mv || *mv <= 0)
      return fail(err, exit_usage, "--mains-mv '" + a.mains_mv + "'", "must be a number above 0 and at most 10 (mV)"),
             false;
    n.mains_mv = *mv;
  }
  if (!a.white.empty()) {
    auto snr = parse_real(a.white, -40, 100);
    if (!snr) return fail(err, exit_usage, "--white '" + a.white + "'", "must be a number from -40 to 100 (dB)"), false;
    n.white_snr_db = *snr;
  }
  return true;
}

}  // namespace

std::optional<RunPlan> plan_from(const LabArgs& a, const CodeArgs& codes, std::ostream& err) {
  RunPlan plan;
  plan.filter.smoothing = !a.no_smoothing;
  if (!noises_from(a, plan.noise, err)) return std::nullopt;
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

namespace ecg::tool {

void add_paper_options(CLI::App* sub, PaperArgs& a) {
  sub->add_option("--speed", a.speed, "paper speed, 25 or 50 mm/s (default: the faster that fits)")->type_name("MM/S");
  sub->add_option("--gain", a.gain, "gain, 5, 10 or 20 mm/mV (default: the largest that fits)")->type_name("MM/MV");
  sub->add_option("--layout", a.layout, "also write where every text and data area lies on the page (mm, JSON)")
      ->type_name("FILE.json");
}

lab::PaperChoice paper_or_throw(const PaperArgs& a, std::ostream& err) {
  lab::PaperChoice c;
  if (!a.speed.empty()) {
    if (a.speed != "25" && a.speed != "50")
      throw CLI::RuntimeError(fail(err, exit_usage, "--speed '" + a.speed + "'", "must be 25 or 50 (mm/s)"));
    c.mm_per_s = std::stod(a.speed);
  }
  if (!a.gain.empty()) {
    if (a.gain != "5" && a.gain != "10" && a.gain != "20")
      throw CLI::RuntimeError(fail(err, exit_usage, "--gain '" + a.gain + "'", "must be 5, 10 or 20 (mm/mV)"));
    c.mm_per_mv = std::stod(a.gain);
  }
  return c;
}

}  // namespace ecg::tool
