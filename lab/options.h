// The options of a run beyond the program's codes, in one table that both
// ecg-tool's command line and the page's links read: a FIR design of one's
// own (design, taps, window), the smoothing, and the extra noises. Each row
// holds the option's name in a link (KEY=VALUE, joined by '&') and on the
// command line, what a value must be and how it is read, and the option it
// is only given with. The command line's help for each is its own
// (tools/ecg-tool/lab_options.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim.h"

namespace ecg::lab {

enum class Option { design, taps, window, symmetric, unit_gain, smoothing, gain, mains, mains_mv, white };
inline constexpr std::size_t option_count = 10;

// The values as the options give them, before they are put together.
struct OptionValues {
  std::optional<FirDesign> design;
  FirDesign shape;  // taps and window, moved onto the design
  bool smoothing = true, symmetric = false, unit_gain = false;
  NoisePlan noise;
  std::array<bool, option_count> given{};
};

struct OptionRow {
  Option option;
  const char* key;   // in a link
  const char* flag;  // on the command line
  // nullptr for an option with a value; else the command line's flag takes
  // none and stands for this value (--no-smoothing is smoothing=0).
  const char* flag_means;
  const char* must;  // what a value must be, after "must be"
  bool (*read)(std::string_view value, OptionValues& into);
  std::optional<Option> needs;  // the option it is given only with
  const char* needs_value;      // what that one must be then ("" for anything)
  const char* why;              // why, in parentheses ("" for nothing)
  // What a switch of the design does, as `design`'s help and the bench's box
  // word it ("" for the other rows).
  const char* says;
};

// Every row, in the order the help lists them and the checks run.
const std::array<OptionRow, option_count>& option_table();
const OptionRow& option_row(Option o);

// Reads `value` for `o` into `into` (marked given); false for a bad value.
bool read_option(Option o, std::string_view value, OptionValues& into);
// The first option given without the one it needs.
std::optional<Option> missing_need(const OptionValues& v);
// "only with NEED[ VALUE][ (WHY)]" for row `o`, NEED named as `name` names it.
std::string only_with(Option o, const char* OptionRow::*name);
// The plan the values ask for (taps, window and form moved onto the design).
RunPlan plan_of(const OptionValues& v);
// Why that plan's design cannot be made (unit gain of a design that passes
// nothing), "" when it can; `n_len` is the lead's length a design of no
// taps takes.
std::string plan_refusal(const RunPlan& plan, int n_len);

}  // namespace ecg::lab
