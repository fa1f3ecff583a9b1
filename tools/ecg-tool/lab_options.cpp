/*
 * Turns the lab options of a subcommand into one checked RunPlan, and reads the sheet's paper
 * options. Registration walks a help table and looks up each option's flag and rule in the table
 * of lab/options.h; parsing then fills a LabArgs, with valued options going straight into its
 * values and bare flags into an array of bools. Only when the command runs does plan_from merge
 * the two and judge the combination, because no single option can tell what else was given. The
 * LabArgs must therefore outlive registration and still be there when the command runs.
 */
#include "tools/ecg-tool/lab_options.h"

#include <array>
#include <ostream>

#include "lab/design.h"

namespace ecg::tool {

namespace {

constexpr const char* lab_help =
    "--design TYPE:F1[-F2] runs a window-method FIR design of one's own through the program's filtering pass "
    "in place of --filter: lowpass or highpass with one cut-off, bandpass or bandstop with two, in Hz at 125 "
    "samples/s (0 < F1 < F2 < 62.5); --taps N coefficients (1..230, default: the lead's length, as the "
    "program's designs; more than the lead has are cut to its length) and --window rect, hann, hamming, "
    "blackman (default) or kaiser:BETA. lowpass:30, bandstop:23.5-26.5 and highpass:0.75 are filters 1, 2 "
    "and 3 exactly; ";

// Begins with a full stop because it is appended directly to lab::form_note. The angles quoted
// follow from 125 samples/s: 2 pi * 50 / 125 = 0.8 pi and 2 pi * 60 / 125 = 0.96 pi.
constexpr const char* lab_note_end =
    ". --no-smoothing leaves out the 1-2-1 smoothing that ends the filtering step.\n\n"
    "Noises beyond the codes, drawn from the program's generator after the chosen noise (so --seed repeats "
    "them): --noise-gain G scales the chosen noise (1 as the program makes it, 0 none; 0..100); --mains 50|60 "
    "adds a mains sinusoid of --mains-mv A mV (default 0.2; 50 Hz is 0.8 pi and 60 Hz 0.96 pi rad/sample) "
    "with a random phase; --white SNR_DB adds Gaussian white noise at that signal-to-noise ratio against the "
    "lead's power.";

// Each row's help and the name of its value, in the table's order.
struct Help {
  lab::Option option;
  const char* type;
  const char* text;
};
// Rows find their option by the enum value, not by position, so their order here only sets the
// order of registration. The array is sized by option_count: an extra row does not compile, but a
// forgotten one compiles as a zeroed row with null texts.
constexpr std::array<Help, lab::option_count> helps{{
    {lab::Option::design, "TYPE:F1[-F2]",
     "a FIR design in place of --filter: lowpass:F, highpass:F, bandpass:F1-F2, bandstop:F1-F2 (Hz)"},
    {lab::Option::taps, "N", "coefficients of --design, 1..230 (default: the lead's length)"},
    {lab::Option::window, "W", "window of --design: rect, hann, hamming, blackman (default), kaiser:BETA"},
    {lab::Option::symmetric, "", "--design in the textbook form: the window over taps-1, exactly linear phase"},
    {lab::Option::unit_gain, "", "--design scaled to unit gain in its pass band, as firwin scales"},
    {lab::Option::smoothing, "", "leave out the 1-2-1 smoothing after the filtering passes"},
    {lab::Option::gain, "G", "the chosen noise times G, 0..100 (default 1)"},
    {lab::Option::mains, "50|60", "add a mains sinusoid of 50 or 60 Hz"},
    {lab::Option::mains_mv, "A", "its amplitude in mV, above 0 and at most 10 (default 0.2)"},
    {lab::Option::white, "SNR_DB", "add Gaussian white noise at this SNR in dB, -40..100"},
}};

}  // namespace

void add_lab_options(Subcommand& s, LabArgs& a, std::string& footer) {
  footer += std::string("\n\n") + lab_help + lab::form_note + lab_note_end;
  for (const Help& h : helps) {
    const lab::OptionRow& row = lab::option_row(h.option);
    // A row with flag_means takes no value on the command line; only its presence is noted here,
    // and plan_from supplies the text it stands for.
    if (row.flag_means) {
      s.flag(row.flag, a.flags[static_cast<std::size_t>(row.option)], h.text);
      continue;
    }
    // The reader holds `a` by reference, so `a` must live until parsing is done; the option is
    // copied into the closure because each reader needs its own.
    s.checked(row.flag, h.text, h.type, row.must,
              [&a, o = row.option](const std::string& t) { return lab::read_option(o, t, a.values); });
  }
}

// The checks run from the general to the particular: an option lacking the one it needs, then
// --design together with --filter, then a plan that cannot be carried out. The first that fails
// prints one usage error and ends the function, so the caller must not print another.
std::optional<RunPlan> plan_from(const LabArgs& a, bool with_filter, std::ostream& err) {
  lab::OptionValues v = a.values;
  // Each flag given is read as if its flag_means text had been typed, which sends flags and valued
  // options through the same reader. This works on a copy because `a` is const.
  for (const lab::OptionRow& row : lab::option_table())
    if (row.flag_means && a.flags[static_cast<std::size_t>(row.option)]) lab::read_option(row.option, row.flag_means, v);
  if (const auto o = lab::missing_need(v)) {
    fail(err, exit_usage, lab::option_row(*o).flag, lab::only_with(*o, &lab::OptionRow::flag));
    return std::nullopt;
  }
  if (v.design && with_filter) {
    fail(err, exit_usage, "--design", "takes the place of --filter; give one of them");
    return std::nullopt;
  }
  const RunPlan plan = lab::plan_of(v);
  // Checked at the taps asked for, or a whole lead's.
  if (const std::string why = lab::plan_refusal(plan, samples_per_lead); !why.empty()) {
    fail(err, exit_usage, "--unit-gain", why);
    return std::nullopt;
  }
  return plan;
}

void add_paper_options(Subcommand& s, lab::PaperChoice& paper, std::string& layout) {
  s.checked("--speed", "paper speed, 25 or 50 mm/s (default: the faster that fits)", "MM/S", "25 or 50 (mm/s)",
            [&paper](const std::string& t) {
              // The text is compared exactly, so "25" is taken and "25.0" is not. Anything
              // unlisted becomes 0, which the next line reports as a bad value; without the option
              // the field keeps the value it came with.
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
