#include "tools/lesson/program_state.h"
#include "text/json.h"

#include <cmath>

namespace ecg::tool {

namespace {

// A value as a message shows it: the program's values have at most three
// decimals, which six significant digits keep.
std::string value_number(double v) { return text::json_number(v, 6); }

long long whole_value(Field f, const ProgramState& s) {
  switch (f) {
    case Field::leadz: return s.leadz;
    case Field::ha: return s.ha;
    case Field::p3: return s.p3;
    case Field::tolead: return s.tolead;
    case Field::rmax: return s.rmax;
    case Field::rtime: return s.rtime;
    case Field::t: return s.t;
    case Field::sim_leadz: return s.sim_leadz;
    case Field::sim_ha: return s.sim_ha;
    case Field::sim_p3: return s.sim_p3;
    default: return 0;
  }
}

std::string value_text(Field f, const ProgramState& s) {
  switch (f) {
    case Field::rmax_val: return value_number(s.rmax_val);
    case Field::rtime_val: return value_number(s.rtime_val);
    case Field::screen: return s.screen;
    case Field::file: return s.file;
    default: return std::to_string(whole_value(f, s));
  }
}

bool is_text(Field f) { return f == Field::screen || f == Field::file; }

std::string shown(Field f, const std::string& value) {
  const bool quote = is_text(f) && (value.empty() || value.find_first_of(" \t\"") != std::string::npos);
  return std::string(field_name(f)) + "=" + (quote ? "\"" + value + "\"" : value);
}

}  // namespace

std::string field_text(Field f, const ProgramState& s) { return shown(f, value_text(f, s)); }

std::string expected_text(const Expected& e) { return shown(e.field, e.text); }

bool holds(const Expected& e, const ProgramState& s) {
  switch (e.field) {
    case Field::rmax_val:
    case Field::rtime_val: {
      const double v = e.field == Field::rmax_val ? s.rmax_val : s.rtime_val;
      const double scaled = v * std::pow(10.0, e.decimals);
      return std::isfinite(scaled) && std::llround(scaled) == e.whole;
    }
    case Field::screen: return s.screen == e.text;
    case Field::file: return s.file == e.text;
    default: return whole_value(e.field, s) == e.whole;
  }
}

std::string unmet(const std::vector<Expected>& expected, const ProgramState& s) {
  std::string want, have;
  for (const Expected& e : expected) {
    if (holds(e, s)) continue;
    want += (want.empty() ? "" : " ") + expected_text(e);
    have += (have.empty() ? "" : " ") + field_text(e.field, s);
  }
  if (want.empty()) return "";
  return "expected " + want + ", the program has " + have;
}

}  // namespace ecg::tool
