/*
 * Turns one line of flat JSON into a ProgramState, and holds a state against the values a lesson
 * expects. LineReader walks the text once, writing each field it knows into a state that starts
 * from ProgramState's defaults; a line that fails partway yields no state. For messages,
 * whole_value and value_text read a field back and shown spells it as a lesson does, which unmet
 * joins for each value that holds refuses. A new whole-number Field belongs in both set and
 * whole_value, or it is skipped on reading and compared as 0.
 */
#include "tools/lesson/program_state.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "text/json.h"
#include "text/number.h"

namespace ecg::tool {

namespace {

// A value as a message shows it: the program's values have at most three
// decimals, which six significant digits keep.
std::string value_number(double v) { return text::json_number(v, 6); }

// One value of the state line: a number, a text, or null.
using LineValue = std::variant<std::monostate, double, std::string>;

// Reads the flat JSON object the state line is: strings with JSON's
// escapes (RFC 8259, section 7), numbers by the one grammar of
// text/number.h, null.
class LineReader {
 public:
  // Keeps only a view, so the caller's text must outlive the reader.
  explicit LineReader(std::string_view text) : text_(text) {}

  // Fields are set as they are read, so after a failure s may be half filled and the caller must
  // drop it. An unknown name still needs a value this reader can parse, to get past it. When a
  // name comes twice the later value wins, but a later null changes nothing.
  bool object(ProgramState& s) {
    if (!take('{')) return fail("no { at the start");
    if (take('}')) return end();
    do {
      std::string name;
      if (!string(name)) return fail("no field name");
      if (!take(':')) return fail("no : after \"" + name + "\"");
      LineValue v;
      if (!value(v)) return fail("no value for \"" + name + "\"");
      if (const auto f = field_named(name)) set(*f, v, s);
    } while (take(','));
    if (!take('}')) return fail("no } at the end");
    return end();
  }

  const std::string& error() const { return error_; }

 private:
  void blank() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  // Blanks are passed even when the character does not match, so an error's byte is that of the
  // next thing in the text.
  bool take(char c) {
    blank();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  bool end() {
    blank();
    return at_ == text_.size() || fail("text after the object");
  }
  bool fail(const std::string& why) {
    if (error_.empty()) error_ = why + " (at byte " + std::to_string(at_) + ")";
    return false;
  }
  // Each following byte takes six bits, from the low end, and the lead byte holds the rest behind
  // its length mark: 0xe9 gives 0xc3 0xa9.
  void utf8(unsigned cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  bool hex4(unsigned& cp) {
    if (at_ + 4 > text_.size()) return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[at_++];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      cp = cp * 16 + static_cast<unsigned>(d);
    }
    return true;
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xd800 && cp < 0xdc00) {
            unsigned low = 0;
            if (at_ + 2 > text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u') return false;
            at_ += 2;
            if (!hex4(low) || low < 0xdc00 || low >= 0xe000) return false;
            // Each half of the pair carries ten bits: d83d and de00 give 0x10000 + 0xf400 + 0x200
            // = 0x1f600.
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          }
          utf8(cp, out);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool value(LineValue& v) {
    blank();
    if (at_ < text_.size() && text_[at_] == '"') {
      std::string t;
      if (!string(t)) return false;
      v = std::move(t);
      return true;
    }
    if (text_.substr(at_, 4) == "null") {
      at_ += 4;
      v = std::monostate{};
      return true;
    }
    // Takes the longest run of characters a number may hold and leaves its form to parse_number.
    // Neither true, false, [ nor { starts such a run, so a field with one of these fails the line
    // even when its name is unknown.
    std::size_t end = at_;
    while (end < text_.size() && std::string_view("+-.0123456789eE").find(text_[end]) != std::string_view::npos) ++end;
    if (end == at_) return false;
    double d = 0;
    if (!text::parse_number(text_.substr(at_, end - at_), d)) return false;
    at_ = end;
    v = d;
    return true;
  }
  // A value of the wrong kind is ignored and the field stays as it was: text reaches only screen
  // and file, a number only the others.
  static void set(Field f, const LineValue& v, ProgramState& s) {
    if (const auto* text = std::get_if<std::string>(&v)) {
      if (f == Field::screen) s.screen = *text;
      if (f == Field::file) s.file = *text;
      return;
    }
    const auto* d = std::get_if<double>(&v);
    if (!d) return;
    // Rounded with halves away from zero, then held to the range of int16_t: 2.5 becomes 3 and
    // 40000 becomes 32767. The two decimal fields below take the unrounded number.
    const auto whole = static_cast<int16_t>(std::clamp(std::lround(*d), -32768L, 32767L));
    switch (f) {
      case Field::leadz: s.leadz = whole; break;
      case Field::ha: s.ha = whole; break;
      case Field::p3: s.p3 = whole; break;
      case Field::tolead: s.tolead = whole; break;
      case Field::rmax: s.rmax = whole; break;
      case Field::rtime: s.rtime = whole; break;
      case Field::t: s.t = whole; break;
      case Field::sim_leadz: s.sim_leadz = whole; break;
      case Field::sim_ha: s.sim_ha = whole; break;
      case Field::sim_p3: s.sim_p3 = whole; break;
      case Field::rmax_val: s.rmax_val = *d; break;
      case Field::rtime_val: s.rtime_val = *d; break;
      default: break;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

std::optional<ProgramState> state_from_line(std::string_view line, std::string* error) {
  ProgramState s;
  LineReader reader(line);
  if (reader.object(s)) return s;
  if (error) *error = reader.error();
  return std::nullopt;
}

namespace {

// The 0 is for fields that are not whole numbers, which value_text and holds deal with before they
// come here.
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
  // Blanks separate the fields in unmet's message, so a value holding one needs quotes to stay one
  // item.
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
      // Compares in units of the last decimal written: with two decimals 0.624 becomes 62.4 and
      // rounds to 62, while 0.626 rounds to 63.
      const double scaled = v * std::pow(10.0, e.decimals);
      // llround has no defined result for infinity or NaN, so such a value holds for nothing.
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
    // Both lists grow together, so the wanted and the actual fields stand in the same order.
    if (holds(e, s)) continue;
    want += (want.empty() ? "" : " ") + expected_text(e);
    have += (have.empty() ? "" : " ") + field_text(e.field, s);
  }
  if (want.empty()) return "";
  return "expected " + want + ", the program has " + have;
}

}  // namespace ecg::tool
