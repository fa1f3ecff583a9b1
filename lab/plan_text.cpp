/*
 * Turns a link's KEY=VALUE pairs into a plan. Pairs are read one by one through the option table,
 * and the first bad one ends the parse with its message; the checks between options wait until all
 * pairs are in.
 */
#include "lab/plan_text.h"

#include "lab/design.h"
#include "lab/options.h"

namespace ecg::lab {

PlanText parse_plan_text(std::string_view text) {
  PlanText p;
  OptionValues values;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    // After the last pair the text must become empty to end the loop, as npos + 1 wraps to 0 and
    // would read the same pair again.
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    const OptionRow* row = nullptr;
    for (const OptionRow& r : option_table())
      if (key == r.key) row = &r;
    if (!row) {
      p.error = "no option named " + std::string(key);
      return p;
    }
    if (!read_option(row->option, value, values)) {
      p.error = std::string(key) + " '" + std::string(value) + "' must be " + row->must;
      return p;
    }
  }
  if (const auto o = missing_need(values)) {
    p.error = std::string(option_row(*o).key) + " " + only_with(*o, &OptionRow::key);
    return p;
  }
  p.plan = plan_of(values);
  if (const std::string why = plan_refusal(p.plan, max_taps); !why.empty()) {
    p.error = "unit_gain: " + why;
    return p;
  }
  // Compares whole plans, so options that merely spell out the defaults do not count.
  p.own = !(p.plan == RunPlan{});
  return p;
}

}  // namespace ecg::lab
