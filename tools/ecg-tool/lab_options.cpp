#include "tools/ecg-tool/lab_options.h"

#include <ostream>

namespace ecg::tool {

namespace {

constexpr const char* lab_help =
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

}  // namespace

void add_lab_options(Subcommand& s, LabArgs& a, std::string& footer) {
  footer += std::string("\n\n") + lab_help;
  for (const lab::OptionRow& row : lab::option_table()) {
    if (!row.type) {
      s.flag(row.flag, a.no_smoothing, row.help);
      continue;
    }
    s.checked(row.flag, row.help, row.type, row.must,
              [&a, o = row.option](const std::string& t) { return lab::read_option(o, t, a.values); });
  }
}

std::optional<RunPlan> plan_from(const LabArgs& a, bool with_filter, std::ostream& err) {
  lab::OptionValues v = a.values;
  if (a.no_smoothing) lab::read_option(lab::Option::smoothing, "0", v);
  if (const auto o = lab::missing_need(v)) {
    fail(err, exit_usage, lab::option_row(*o).flag, lab::only_with(*o, &lab::OptionRow::flag));
    return std::nullopt;
  }
  if (v.design && with_filter) {
    fail(err, exit_usage, "--design", "takes the place of --filter; give one of them");
    return std::nullopt;
  }
  return lab::plan_of(v);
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
  s.text("--layout", layout, "also write where every text and data area lies on the page (mm, JSON)", "FILE.json");
}

}  // namespace ecg::tool
