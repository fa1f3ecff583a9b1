#include "tools/ecg-tool/lab_options.h"

#include <cmath>
#include <cstdlib>
#include <ostream>

#include "lab/design.h"

namespace ecg::tool {

namespace {

constexpr const char* lab_note =
    "--design TYPE:F1[-F2] runs a window-method FIR design of one's own through the program's filtering pass "
    "in place of --filter: lowpass or highpass with one cut-off, bandpass or bandstop with two, in Hz at 125 "
    "samples/s (0 < F1 < F2 < 62.5); --taps N coefficients (1..230, default: the lead's length, as the "
    "program's designs; more than the lead has are cut to its length) and --window rect, hann, hamming, "
    "blackman (default) or kaiser:BETA. lowpass:30, bandstop:23.5-26.5 and highpass:0.75 are filters 1, 2 "
    "and 3 exactly; ";

constexpr const char* lab_note_end =
    ". --no-smoothing leaves out the 1-2-1 smoothing that ends the filtering step.\n\n"
    "Noises beyond the codes, drawn from the program's generator after the chosen noise (so --seed repeats "
    "them): --noise-gain G scales the chosen noise (1 as the program makes it, 0 none; 0..100); --mains 50|60 "
    "adds a mains sinusoid of --mains-mv A mV (default 0.2; 50 Hz is 0.8 pi and 60 Hz 0.96 pi rad/sample) "
    "with a random phase; --white SNR_DB adds Gaussian white noise at that signal-to-noise ratio against the "
    "lead's power.";

// A decimal number lo..hi, nothing else.
std::optional<double> parse_real(const std::string& s, double lo, double hi) {
  if (s.empty() || s.find_first_not_of("0123456789.eE+-") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v) || v < lo || v > hi) return std::nullopt;
  return v;
}

// "must be X" as the checks word it, without its first two words.
std::string must(const char* form) {
  const std::string f = form;
  return f.rfind("must be ", 0) == 0 ? f.substr(8) : f;
}

}  // namespace

void add_lab_options(Subcommand& s, LabArgs& a, std::string& footer) {
  footer += std::string("\n\n") + lab_note + lab::form_note + lab_note_end;
  s.checked("--design", "a FIR design in place of --filter: lowpass:F, highpass:F, bandpass:F1-F2, bandstop:F1-F2 (Hz)",
            "TYPE:F1[-F2]", must(lab::design_form), [&a](const std::string& t) {
              a.design = lab::parse_design(t);
              return a.design.has_value();
            });
  s.checked("--taps", "coefficients of --design, 1..230 (default: the lead's length)", "N",
            "a whole number from 1 to " + std::to_string(lab::max_taps), [&a](const std::string& t) {
              auto v = parse_whole(t, 1, lab::max_taps);
              if (v) a.shape.taps = static_cast<int>(*v);
              return a.taps = v.has_value();
            });
  s.checked("--window", "window of --design: rect, hann, hamming, blackman (default), kaiser:BETA", "W",
            must(lab::window_form), [&a](const std::string& t) { return a.window = lab::parse_window(t, a.shape); });
  s.app()->add_flag("--symmetric", a.symmetric, "--design in the textbook form: the window over taps-1, exactly linear phase");
  s.app()->add_flag("--unit-gain", a.unit_gain, "--design scaled to unit gain in its pass band, as firwin scales");
  s.app()->add_flag("--no-smoothing", a.no_smoothing, "leave out the 1-2-1 smoothing after the filtering passes");
  s.checked("--noise-gain", "the chosen noise times G, 0..100 (default 1)", "G", "a number from 0 to 100",
            [&a](const std::string& t) {
              auto v = parse_real(t, 0, 100);
              if (v) a.noise.gain = *v;
              return v.has_value();
            });
  s.checked("--mains", "add a mains sinusoid of 50 or 60 Hz", "50|60", "50 or 60 (Hz)", [&a](const std::string& t) {
    a.noise.mains_hz = t == "50" ? 50 : t == "60" ? 60 : 0;
    return a.noise.mains_hz != 0;
  });
  s.checked("--mains-mv", "its amplitude in mV, above 0 and at most 10 (default 0.2)", "A",
            "a number above 0 and at most 10 (mV)", [&a](const std::string& t) {
              auto v = parse_real(t, 0, 10);
              if (v && *v > 0) a.noise.mains_mv = *v;
              return a.mains_mv = v && *v > 0;
            });
  s.checked("--white", "add Gaussian white noise at this SNR in dB, -40..100", "SNR_DB", "a number from -40 to 100 (dB)",
            [&a](const std::string& t) {
              auto v = parse_real(t, -40, 100);
              if (v) a.noise.white_snr_db = *v;
              return v.has_value();
            });
}

bool filter_given(const CLI::App* sub) {
  const CLI::Option* o = sub->get_option_no_throw("--filter");
  return o && o->count() > 0;
}

std::optional<RunPlan> plan_from(const LabArgs& a, bool with_filter, std::ostream& err) {
  RunPlan plan;
  plan.noise = a.noise;
  plan.filter.smoothing = !a.no_smoothing;
  if (a.mains_mv && a.noise.mains_hz == 0) {
    fail(err, exit_usage, "--mains-mv", "only with --mains 50 or 60");
    return std::nullopt;
  }
  if (!a.design) {
    if (a.taps) {
      fail(err, exit_usage, "--taps", "only with --design (the program's filters are the lead's length)");
      return std::nullopt;
    }
    if (a.window) {
      fail(err, exit_usage, "--window", "only with --design (the program's filters use the Blackman window)");
      return std::nullopt;
    }
    if (a.symmetric || a.unit_gain) {
      fail(err, exit_usage, a.symmetric ? "--symmetric" : "--unit-gain",
           "only with --design (the program's filters keep their own form)");
      return std::nullopt;
    }
    return plan;
  }
  if (with_filter) {
    fail(err, exit_usage, "--design", "takes the place of --filter; give one of them");
    return std::nullopt;
  }
  FirDesign d = *a.design;
  if (a.taps) d.taps = a.shape.taps;
  if (a.window) {
    d.window = a.shape.window;
    d.kaiser_beta = a.shape.kaiser_beta;
  }
  if (a.symmetric) d.form = FirForm::symmetric;
  if (a.unit_gain) d.scale = FirScale::unit_gain;
  // Checked at the taps asked for, or a whole lead's.
  if (const std::string why = lab::design_refusal(d, d.taps > 0 ? d.taps : samples_per_lead); !why.empty()) {
    fail(err, exit_usage, "--unit-gain", why);
    return std::nullopt;
  }
  plan.filter.design = d;
  return plan;
}

void add_paper_options(Subcommand& s, lab::PaperChoice& paper, std::string& layout) {
  s.checked("--speed", "paper speed, 25 or 50 mm/s (default: the faster that fits)", "MM/S", "25 or 50 (mm/s)",
            [&paper](const std::string& t) {
              paper.mm_per_s = t == "25" ? 25.0 : t == "50" ? 50.0 : 0.0;
              return paper.mm_per_s > 0;
            });
  s.checked("--gain", "gain, 5, 10 or 20 mm/mV (default: the largest that fits)", "MM/MV", "5, 10 or 20 (mm/mV)",
            [&paper](const std::string& t) {
              paper.mm_per_mv = t == "5" ? 5.0 : t == "10" ? 10.0 : t == "20" ? 20.0 : 0.0;
              return paper.mm_per_mv > 0;
            });
  s.app()
      ->add_option("--layout", layout, "also write where every text and data area lies on the page (mm, JSON)")
      ->type_name("FILE.json");
}

}  // namespace ecg::tool
