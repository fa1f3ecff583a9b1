/*
 * Reads option values from text and puts them together into a run's plan. read_option finds the
 * option's row, lets that row's reader store the value in OptionValues and marks the option as
 * given. Once the options are read, missing_need checks the ones that depend on another, plan_of
 * builds the plan and plan_refusal tests its design. The design and its shape stay apart until
 * plan_of, so the options can come in any order.
 */
#include "lab/options.h"

#include <cassert>

#include "lab/design.h"
#include "text/number.h"

namespace ecg::lab {

namespace {

// The design checks' words after their "must be ".
static_assert(std::string_view(design_form).substr(0, 8) == "must be ");
static_assert(std::string_view(window_form).substr(0, 8) == "must be ");
// The taps row spells out 230 in its message, so a change of max_taps has to stop the build here.
static_assert(max_taps == 230);

// A text that does not parse leaves the design empty, even if one was read before.
bool read_design(std::string_view t, OptionValues& v) {
  v.design = parse_design(t);
  return v.design.has_value();
}

bool read_taps(std::string_view t, OptionValues& v) {
  const auto n = text::parse_whole(t, 1, max_taps);
  if (n) v.shape.taps = static_cast<int>(*n);
  return n.has_value();
}

bool read_window(std::string_view t, OptionValues& v) { return parse_window(t, v.shape); }

// Takes just the one-character texts, so "01" or "true" is refused and `into` keeps its value.
bool read_bit(std::string_view t, bool& into) {
  if (t != "0" && t != "1") return false;
  into = t == "1";
  return true;
}

bool read_symmetric(std::string_view t, OptionValues& v) { return read_bit(t, v.symmetric); }

bool read_unit_gain(std::string_view t, OptionValues& v) { return read_bit(t, v.unit_gain); }

bool read_smoothing(std::string_view t, OptionValues& v) {
  if (t != "0" && t != "1") return false;
  v.smoothing = t == "1";
  return true;
}

bool read_gain(std::string_view t, OptionValues& v) {
  const auto g = text::parse_number(t, 0, 100);
  if (g) v.noise.gain = *g;
  return g.has_value();
}

// 0 marks a text that is neither frequency, so a refused value also replaces one read earlier.
bool read_mains(std::string_view t, OptionValues& v) {
  v.noise.mains_hz = t == "50" ? 50 : t == "60" ? 60 : 0;
  return v.noise.mains_hz != 0;
}

bool read_mains_mv(std::string_view t, OptionValues& v) {
  const auto a = text::parse_number(t, 0, 10);
  // The range given to parse_number starts at 0, and this test shuts out 0 itself.
  if (!a || !(*a > 0)) return false;
  v.noise.mains_mv = *a;
  return true;
}

bool read_white(std::string_view t, OptionValues& v) {
  const auto snr = text::parse_number(t, -40, 100);
  if (snr) v.noise.white_snr_db = *snr;
  return snr.has_value();
}

}  // namespace

const std::array<OptionRow, option_count>& option_table() {
  // Rows must stand in the order of the Option enum, since option_row indexes by it. Adding 8
  // skips "must be ", which the message's writer puts in front. Text fields with nothing to say
  // hold "" and not nullptr, because only_with reads their first character.
  static constexpr std::array<OptionRow, option_count> rows{{
      {Option::design, "design", "--design", nullptr, design_form + 8, read_design, std::nullopt, "", "", ""},
      {Option::taps, "taps", "--taps", nullptr, "a whole number from 1 to 230", read_taps,
       Option::design, "", "the program's filters are the lead's length", ""},
      {Option::window, "window", "--window", nullptr, window_form + 8, read_window, Option::design, "",
       "the program's filters use the Blackman window", ""},
      {Option::symmetric, "symmetric", "--symmetric", "1", "0 or 1", read_symmetric, Option::design, "",
       "the program's filters keep their own form", "the textbook form: the window over taps-1, exactly linear phase"},
      {Option::unit_gain, "unit_gain", "--unit-gain", "1", "0 or 1", read_unit_gain, Option::design, "",
       "the program's filters keep their own form", "scaled to unit gain in the pass band, as firwin scales"},
      {Option::smoothing, "smoothing", "--no-smoothing", "0", "0 or 1", read_smoothing, std::nullopt, "", "", ""},
      {Option::gain, "gain", "--noise-gain", nullptr, "a number from 0 to 100", read_gain, std::nullopt, "", "", ""},
      {Option::mains, "mains", "--mains", nullptr, "50 or 60 (Hz)", read_mains, std::nullopt, "", "", ""},
      {Option::mains_mv, "mains_mv", "--mains-mv", nullptr, "a number above 0 and at most 10 (mV)", read_mains_mv,
       Option::mains, "50 or 60", "", ""},
      {Option::white, "white", "--white", nullptr, "a number from -40 to 100 (dB)", read_white, std::nullopt, "", "", ""},
  }};
  return rows;
}

const OptionRow& option_row(Option o) {
  const OptionRow& row = option_table()[static_cast<std::size_t>(o)];
  assert(row.option == o);
  return row;
}

// An option given twice keeps its last value, as each good read writes over the one before.
bool read_option(Option o, std::string_view value, OptionValues& into) {
  const bool ok = option_row(o).read(value, into);
  if (ok) into.given[static_cast<std::size_t>(o)] = true;
  return ok;
}

std::optional<Option> missing_need(const OptionValues& v) {
  // The table's order decides which option is reported, not the order they were given in: with
  // only mains_mv and taps given, it is taps.
  for (const OptionRow& row : option_table())
    if (v.given[static_cast<std::size_t>(row.option)] && row.needs && !v.given[static_cast<std::size_t>(*row.needs)])
      return row.option;
  return std::nullopt;
}

// Row `o` must have a need. For mains_mv with `key` this gives "only with mains 50 or 60".
std::string only_with(Option o, const char* OptionRow::*name) {
  const OptionRow& row = option_row(o);
  assert(row.needs);
  std::string out = std::string("only with ") + option_row(*row.needs).*name;
  if (*row.needs_value) out += std::string(" ") + row.needs_value;
  if (*row.why) out += std::string(" (") + row.why + ")";
  return out;
}

RunPlan plan_of(const OptionValues& v) {
  RunPlan plan;
  plan.noise = v.noise;
  plan.filter.smoothing = v.smoothing;
  // Without a design, the taps, window and form values are dropped here without a word, so
  // missing_need has to run first to report them.
  if (v.design) {
    FirDesign d = *v.design;
    // Copied only when given, so that the defaults in `shape` do not overwrite what the design
    // already holds.
    if (v.given[static_cast<std::size_t>(Option::taps)]) d.taps = v.shape.taps;
    if (v.given[static_cast<std::size_t>(Option::window)]) {
      d.window = v.shape.window;
      d.kaiser_beta = v.shape.kaiser_beta;
    }
    if (v.symmetric) d.form = FirForm::symmetric;
    if (v.unit_gain) d.scale = FirScale::unit_gain;
    plan.filter.design = d;
  }
  return plan;
}

std::string plan_refusal(const RunPlan& plan, int n_len) {
  if (!plan.filter.design) return "";
  const FirDesign& d = *plan.filter.design;
  // A design with taps at 0 takes the lead's length, so it is checked at n_len.
  return design_refusal(d, d.taps > 0 ? d.taps : n_len);
}

}  // namespace ecg::lab
