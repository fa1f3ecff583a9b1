#include "tools/lesson/program_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>


namespace ecg::tool {

namespace {

// The shortest %g text that reads back as `v`: the same digits as the
// shortest round trip for every value the program's state can hold.
std::string shortest_text(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// A JSON string of bytes from the program (a typed file name): printable
// ASCII as it is, quotes and backslashes escaped, every other byte as the
// Latin-1 character it would be, as the tool's other JSON writes names.
std::string json_bytes(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
  }
  return out + '"';
}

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
    case Field::rmax_val: return shortest_text(s.rmax_val);
    case Field::rtime_val: return shortest_text(s.rtime_val);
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

std::string state_json(const ProgramState& s) {
  std::string out = "{";
  for (const std::string& name : field_names()) {
    const Field f = *field_named(name);
    if (out.size() > 1) out += ',';
    out += "\"" + name + "\":" + (is_text(f) ? json_bytes(value_text(f, s)) : value_text(f, s));
  }
  return out + '}';
}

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
