/*
 * Turns a lesson script's text into a Script, one command a line, and judges the result: whether a
 * typed number answers a question, what a step must reach, and what keeps a script from being a
 * lesson. parse_script reads line by line and stops at the first error, which names the file and
 * line. Commands go into one flat list, and each step holds a range of indexes into it, so
 * step_goal and lesson_problems need a script whose parse has finished. The tables of fields,
 * screens and command names serve both the checks and the wording of the errors.
 */
#include "tools/lesson/script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <ostream>

#include "tools/base/tool.h"

namespace ecg::tool {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Script text passes through text_safe before it goes into a message, since a refused word may
// hold any bytes the line had.
std::string quoted(std::string_view s) { return "'" + text_safe(s) + "'"; }

// Every command word, for the suggestion after an unknown one.
const std::vector<std::string>& command_names() {
  // A new command needs its name here as well as its branch in parse_script; without it the
  // command works but a slip in typing it gets no suggestion.
  static const std::vector<std::string> names{"key",   "move",  "down",  "up",      "click", "type",
                                              "passes", "snap", "state", "expect",  "seed",  "nomouse",
                                              "allow", "title", "needs", "step",    "say",   "ask",
                                              "answer", "do"};
  return names;
}

// The lines whose text may be any printable UTF-8: what the lesson says.
bool is_text_line(std::string_view cmd) {
  // On any other line a byte of 0x80 or more is refused, so key names, file names and expect
  // values stay ASCII.
  return cmd == "title" || cmd == "step" || cmd == "say" || cmd == "ask" || cmd == "answer" || cmd == "do";
}

// The kind decides how parse_expected checks a value: whole as a 16-bit number, decimal through
// scaled_decimal, text against the screen list or, for file, not at all.
struct FieldInfo {
  Field field;
  const char* name;
  enum Kind { whole, decimal, text } kind;
};
constexpr std::array<FieldInfo, 14> fields{{
    {Field::leadz, "leadz", FieldInfo::whole},
    {Field::ha, "ha", FieldInfo::whole},
    {Field::p3, "p3", FieldInfo::whole},
    {Field::tolead, "tolead", FieldInfo::whole},
    {Field::rmax, "rmax", FieldInfo::whole},
    {Field::rtime, "rtime", FieldInfo::whole},
    {Field::rmax_val, "rmax_val", FieldInfo::decimal},
    {Field::rtime_val, "rtime_val", FieldInfo::decimal},
    {Field::t, "t", FieldInfo::whole},
    {Field::screen, "screen", FieldInfo::text},
    {Field::file, "file", FieldInfo::text},
    {Field::sim_leadz, "sim_leadz", FieldInfo::whole},
    {Field::sim_ha, "sim_ha", FieldInfo::whole},
    {Field::sim_p3, "sim_p3", FieldInfo::whole},
}};

// Runs at compile time: entry k must be the field whose enum value is k. A row added or moved out
// of order then stops the build instead of giving a field another field's name and kind.
constexpr bool in_field_order() {
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (static_cast<std::size_t>(fields[k].field) != k) return false;
  return true;
}
static_assert(in_field_order(), "the table lists the fields in the order of Field");

// Indexes the table directly with no search, which holds only because of the order asserted above.
const FieldInfo& info(Field f) { return fields[static_cast<std::size_t>(f)]; }

bool digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at the start of `s`: an optional sign, digits, and
// decimals after one of `points`; at least one digit. How many characters
// it takes, 0 for none; the value is read by the one number grammar.
std::size_t read_decimal(std::string_view s, const char* points, double& value) {
  std::size_t k = 0;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
  // Marks where the digits begin, after any sign, so that a lone "+" or "-" can be told from a
  // number.
  const std::size_t first = k;
  while (k < s.size() && digit(s[k])) ++k;
  std::string written(s.substr(0, k));
  // The point counts only when a digit follows it, so "12." reads as 12 and takes two characters,
  // leaving the full stop of a sentence unread.
  if (k + 1 < s.size() && std::string_view(points).find(s[k]) != std::string_view::npos && digit(s[k + 1])) {
    // Whatever point was typed, the copy gets '.', and a missing whole part becomes 0: ".5" is
    // read as "0.5", "-.5" as "-0.5", and "1,48" as "1.48" where a comma is among the points.
    written += k == first ? "0." : ".";
    for (++k; k < s.size() && digit(s[k]); ++k) written += s[k];
  }
  // Comes after the decimals, since ".5" has no digit before its point and still is a number.
  if (k == first) return 0;
  return parse_number(written, value) ? k : 0;
}

// The first number of an answer line: one that does not continue a word
// ("V4" holds none).
std::optional<double> first_number(std::string_view s) {
  for (std::size_t k = 0; k < s.size(); ++k) {
    const char before = k ? s[k - 1] : ' ';
    // The character before decides whether a number may start here. In "V1.5" the 1 follows a
    // letter, the point follows a digit and the 5 follows a point, so none of them starts one; in
    // "V4: 1.2 mV" the result is 1.2.
    if (std::isalnum(static_cast<unsigned char>(before)) || before == '.' || before == '_') continue;
    double v = 0;
    if (read_decimal(s.substr(k), ".", v)) return v;
  }
  return std::nullopt;
}

// A decimal as written (optional sign, digits, optional '.' and digits) as
// a whole number of 10^-decimals; nothing for anything else, or for more
// digits than fit.
std::optional<long long> scaled_decimal(std::string_view s, int& decimals) {
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  // Both sides of a point need digits, so "5." and ".5" are refused here, unlike in read_decimal.
  if (whole.empty() || (dot != std::string_view::npos && fraction.empty())) return std::nullopt;
  // Fifteen digits stay far below the limit of long long, so the loop below cannot overflow.
  // Leading and trailing zeros count towards the fifteen.
  if (whole.size() + fraction.size() > 15) return std::nullopt;
  long long v = 0;
  // Runs the digits of both parts together: "1.04" gives 104 with decimals 2, "-0.5" gives -5 with
  // decimals 1. A second point, as in "1.2.3", lands in the fraction and fails the digit test.
  for (std::string_view part : {whole, fraction})
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
  // Zeros at the end count, so "1.040" is 1040 with decimals 3, not the same pair as "1.04". On a
  // refusal decimals is left as it was.
  decimals = static_cast<int>(fraction.size());
  return negative ? -v : v;
}

// The pairs of an expect line after its first word. Values are one word,
// or quoted with '"' (no escapes) when they hold blanks.
bool parse_expected(std::string_view rest, std::vector<Expected>& into, std::string& why) {
  // k walks the line one pair per turn: skip blanks, read the name up to '=' or a blank, then the
  // value. Each error sets why and returns false, and pairs already read stay in into, so a caller
  // must drop it on failure.
  std::size_t k = 0;
  while (true) {
    while (k < rest.size() && blank(rest[k])) ++k;
    if (k == rest.size()) break;
    const std::size_t name_start = k;
    while (k < rest.size() && rest[k] != '=' && !blank(rest[k])) ++k;
    const std::string_view name = rest.substr(name_start, k - name_start);
    // Reached when a pair starts with '=', as in "=3"; the whole word up to the next blank is
    // quoted in the message.
    if (name.empty()) {
      std::size_t end = k;
      while (end < rest.size() && !blank(rest[end])) ++end;
      why = quoted(rest.substr(k, end - k)) + ": a name is needed before '=': expect takes NAME=VALUE pairs, such as "
                                                "leadz=3 screen=\"next menu\"";
      return false;
    }
    // No blank may stand before '=': in "leadz = 3" the name ends at the blank and the pair is
    // refused.
    if (k == rest.size() || rest[k] != '=') {
      why = quoted(name) + " lacks =VALUE: expect takes NAME=VALUE pairs, such as leadz=3 screen=\"next menu\"";
      return false;
    }
    const auto field = field_named(name);
    if (!field) {
      // The message gives either a near name or, when there is none, the full list of fields.
      const std::string hint = did_you_mean(lower(name), field_names(), 1);
      std::string list;
      for (const std::string& n : field_names()) list += (list.empty() ? "" : ", ") + n;
      why = "unknown name " + quoted(name) + " in expect" + (hint.empty() ? " (one of " + list + ")" : hint);
      return false;
    }
    ++k;  // '='
    std::string value;
    if (k < rest.size() && rest[k] == '"') {
      const std::size_t close = rest.find('"', k + 1);
      if (close == std::string_view::npos) {
        why = "the quoted value of " + std::string(name) + " lacks its closing \"";
        return false;
      }
      value = std::string(rest.substr(k + 1, close - k - 1));
      k = close + 1;
      // Without this, screen="exit"t=3 would be read as two pairs run together.
      if (k < rest.size() && !blank(rest[k])) {
        why = "a blank must follow the quoted value of " + std::string(name);
        return false;
      }
    } else {
      const std::size_t start = k;
      while (k < rest.size() && !blank(rest[k])) ++k;
      value = std::string(rest.substr(start, k - start));
    }
    // Two values for one field could not both be the one expected, so a repeat is an error even if
    // the values agree. Across separate expect lines a repeat is allowed, and step_goal lets the
    // later one win.
    for (const Expected& e : into)
      if (e.field == *field) {
        why = std::string(name) + " twice in one expect";
        return false;
      }
    Expected e;
    e.field = *field;
    // The text is kept as written for every kind; the numeric kinds fill whole as well, and
    // decimals go with it for a decimal field.
    e.text = value;
    const FieldInfo& fi = info(*field);
    if (fi.kind == FieldInfo::whole) {
      const auto v = parse_whole(value, INT16_MIN, INT16_MAX);
      if (!v) {
        why = std::string(name) + " " + quoted(value) + " must be a whole number from -32768 to 32767";
        return false;
      }
      e.whole = *v;
    } else if (fi.kind == FieldInfo::decimal) {
      const auto v = scaled_decimal(value, e.decimals);
      if (!v) {
        why = std::string(name) + " " + quoted(value) + " must be a number such as 1.04 (at most 15 digits)";
        return false;
      }
      e.whole = *v;
    } else if (*field == Field::screen) {
      // The name must match exactly, including case and the blank inside names such as "next
      // menu", which therefore needs quotes.
      bool known = false;
      for (const std::string& s : screen_names()) known = known || s == value;
      if (!known) {
        std::string list;
        for (const std::string& s : screen_names()) list += (list.empty() ? "" : ", ") + s;
        why = "screen " + quoted(value) + " is none of the program's screens (" + list + ")";
        return false;
      }
    }
    into.push_back(std::move(e));
  }
  // An expect with nothing after it would hold whatever the program did, so it is refused.
  if (into.empty()) {
    why = "expect takes NAME=VALUE pairs, such as leadz=3 screen=\"next menu\"";
    return false;
  }
  return true;
}

// A file name a lesson can bring: a record file's name with no folder, in
// the characters the web page keeps a file's name in (lower-case letters,
// digits, '.', '_' and '-'), so that it is the same name in the browser.
std::string need_problem(std::string_view name) {
  // Backslashes are refused too, so a Windows path does not pass as a plain name.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
    return "needs " + quoted(name) + ": a file beside the lesson, named without a folder";
  // Reading name[0] needs a name of at least one character; parse_script passes a word of the
  // line, which is never empty.
  if (name[0] == '.') return "needs " + quoted(name) + ": a name that does not start with a dot";
  // At least one character must stand before the ending, so "a.dat" is the shortest name taken.
  // The comparison is exact: "A.DAT" fails here.
  if (name.size() < 5 || name.substr(name.size() - 4) != ".dat")
    return "needs " + quoted(name) + ": a record file's name ends in .dat";
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
      return "needs " + quoted(name) +
             ": a name of lower-case letters, digits, '.', '_' and '-', as the web page keeps it";
  return "";
}

}  // namespace

// Tells what acts on the program from what only watches or sets it up. lesson_problems relies on
// it: a step needs at least one input, and input may not come before the first step. The switch
// has no default, so a new Op should be given its case here.
bool is_input(Op op) {
  switch (op) {
    case Op::key:
    case Op::ext_key:
    case Op::move:
    case Op::down:
    case Op::up:
    case Op::click:
    case Op::type:
    case Op::passes: return true;
    case Op::snap:
    case Op::state:
    case Op::seed:
    case Op::expect: return false;
  }
  return false;
}

std::string_view field_name(Field f) { return info(f).name; }

// Exact match, case included; parse_expected lowers the name only to look for a suggestion.
std::optional<Field> field_named(std::string_view name) {
  for (const FieldInfo& fi : fields)
    if (name == fi.name) return fi.field;
  return std::nullopt;
}

const std::vector<std::string>& field_names() {
  // Built from the table on the first call and kept for the whole run, so the returned reference
  // stays valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const FieldInfo& fi : fields) n.emplace_back(fi.name);
    return n;
  }();
  return names;
}

// The names a screen= value is held against; a screen missing here cannot be expected by any
// script.
const std::vector<std::string>& screen_names() {
  static const std::vector<std::string> names{"start",       "main menu",  "record selection", "next menu",
                                              "simulate",    "lead form",  "noise form",       "filter form",
                                              "qrs report",  "exit"};
  return names;
}


std::optional<platform::KeyCode> key_named(std::string_view word) {
  // A single character stands for itself with its case kept, so "key A" and "key a" differ. Digits
  // are characters here, not names, and bytes outside 0x21 to 0x7e give nothing.
  if (word.size() == 1) {
    const auto c = static_cast<unsigned char>(word[0]);
    if (c > 0x20 && c < 0x7f) return platform::KeyCode{c, false};
    return std::nullopt;
  }
  // Longer words are names and ignore case: "Enter" and "enter" are the same key.
  const auto key = platform::key_from_script_name(lower(word));
  if (!key) return std::nullopt;
  return platform::key_code(*key, true);  // no name stands for a keypad key
}

// The same parse for a command line: the error goes to err through fail, and the caller still has
// to turn an empty result into its exit status.
std::optional<Script> parse_script(std::string_view text, const std::string& name, std::ostream& err) {
  std::string error;
  std::optional<Script> s = parse_script(text, name, error);
  if (!s) fail(err, exit_usage, error);
  return s;
}

std::optional<Script> parse_script(std::string_view text, const std::string& name, std::string& error) {
  if (text.size() > max_script_bytes) {
    error = name + ": too large (" + std::to_string(text.size()) + " bytes, at most " +
            std::to_string(max_script_bytes) + ")";
    return std::nullopt;
  }
  Script script;
  // Summed over the whole script, because many lines each within the limit per line could together
  // run far too long. It is tested after each line, so it never grows past the limit by more than
  // one line's passes.
  long passes_total = 0;
  int line_no = 0;
  std::size_t pos = 0;
  // A question still waiting for its answer line.
  int open_ask = 0;
  // Returns nullopt so that a caller can set the error and leave parse_script in one return
  // statement.
  auto bad_at = [&](int line, const std::string& what) {
    error = name + ":" + std::to_string(line) + ": " + what;
    return std::nullopt;
  };
  // Ends the open step at the number of commands read so far. Ranges are half open: with two
  // commands before a step and three in it, first is 2 and end is 5. It does nothing before the
  // first step.
  auto close_step = [&] {
    if (!script.steps.empty()) script.steps.back().end = script.commands.size();
  };
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // For a last line without a newline this goes one past the size, which ends the loop; a
    // newline at the very end adds no empty line.
    pos = end + 1;
    ++line_no;
    // Files with CRLF line ends read the same as those with LF; a carriage return anywhere else is
    // refused below as a control character.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    auto bad = [&](const std::string& what) { return bad_at(line_no, what); };
    bool ascii = true;
    // Runs before comments are skipped, so control characters and broken UTF-8 are errors in a
    // comment line too. Bytes from 0x80 up are only noted here, as the command is not known yet.
    for (char ch : line) {
      const auto c = static_cast<unsigned char>(ch);
      if (c != '\t' && (c < 0x20 || c == 0x7f)) return bad("a character that is not printable ASCII");
      ascii = ascii && c < 0x80;
    }
    if (!ascii && !valid_utf8(line)) return bad("not UTF-8 text");

    std::size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;
    // Holds views into line, with the command at w[0]. The line has a character that is not blank,
    // so there is at least that one word.
    const std::vector<std::string_view> w = words(line);
    const std::string cmd(w[0]);
    if (!ascii && !is_text_line(cmd)) return bad("a character that is not printable ASCII");
    // The text of a lesson line: the rest of the line, without the blanks
    // around it.
    const std::string rest(trim(line.substr(first + cmd.size())));
    const bool in_step = !script.steps.empty();

    Command c;
    c.line = line_no;
    // The index of the step the command belongs to, or -1 before the first step.
    c.step = static_cast<int>(script.steps.size()) - 1;
    // Counts the words after the command; the subtraction cannot wrap because w is never empty.
    auto args = [&](std::size_t lo, std::size_t hi) { return w.size() - 1 >= lo && w.size() - 1 <= hi; };
    auto number = [&](std::string_view s, long long lo, long long hi, long long& into) {
      auto v = parse_whole(s, lo, hi);
      if (v) into = *v;
      return v.has_value();
    };
    // Blank lines and comments were skipped above, so they may stand between a question and its
    // answer. The error names the line of the ask, where the answer is lacking.
    if (open_ask && cmd != "answer")
      return bad_at(open_ask, "ask without answer: an answer line follows the question it answers");

    if (cmd == "key") {
      if (!args(1, 1)) return bad("key takes one key: a character or a name such as enter, right, f1");
      auto k = key_named(w[1]);
      if (!k) return bad("unknown key " + quoted(w[1]));
      c.op = k->extended ? Op::ext_key : Op::key;
      c.x = k->code;
      c.text = std::string(w[1]);
    } else if (cmd == "move" || cmd == "click") {
      c.op = cmd == "move" ? Op::move : Op::click;
      // A click without coordinates is stored without setting at, which is what tells it from a
      // click at a given X and Y. It must push its command itself, since continue passes over the
      // push at the end of the loop.
      if (c.op == Op::click && args(0, 0)) {
        script.commands.push_back(c);
        continue;
      }
      if (!args(2, 2)) return bad(cmd + (c.op == Op::move ? " takes X and Y" : " takes nothing or X and Y"));
      if (!number(w[1], 0, 639, c.x)) return bad("X " + quoted(w[1]) + " must be a whole number from 0 to 639");
      if (!number(w[2], 0, 479, c.y)) return bad("Y " + quoted(w[2]) + " must be a whole number from 0 to 479");
      c.at = true;
    } else if (cmd == "down" || cmd == "up" || cmd == "state") {
      if (!args(0, 0)) return bad(cmd + " takes nothing");
      c.op = cmd == "down" ? Op::down : cmd == "up" ? Op::up : Op::state;
    } else if (cmd == "type") {
      c.op = Op::type;
      // The text is the rest of the line after one blank, blanks included.
      std::string_view typed = line.substr(first + 4);
      // Removes just the one separating blank: "type  a" with two blanks types " a". The text is
      // taken from line, not from rest, because rest has lost its outer blanks.
      if (!typed.empty()) typed.remove_prefix(1);
      if (typed.find('\t') != std::string_view::npos) return bad("a tab cannot be typed; use key tab");
      c.text = std::string(typed);
    } else if (cmd == "passes") {
      if (!args(1, 1)) return bad("passes takes N");
      if (!number(w[1], 1, max_passes_per_line, c.x))
        return bad("N " + quoted(w[1]) + " must be a whole number from 1 to " + std::to_string(max_passes_per_line));
      passes_total += static_cast<long>(c.x);
      if (passes_total > max_passes_total)
        return bad("more than " + std::to_string(max_passes_total) + " passes in one script");
      c.op = Op::passes;
    } else if (cmd == "snap") {
      // The one word that may follow the name marks a screen that gives an
      // answer away.
      if (!args(1, 2) || (w.size() == 3 && w[2] != "answer")) return bad("snap takes one file name (no blanks)");
      c.answer_screen = w.size() == 3;
      const std::string file(w[1]);
      // The ending is tested on the last part of the path, so "out/.png" fails for want of a name.
      // Folders are allowed here; snap_problem refuses them for lessons.
      const std::size_t slash = file.find_last_of('/');
      const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
      if (base.size() < 5 || lower(base.substr(base.size() - 4)) != ".png")
        return bad("snap " + quoted(w[1]) + ": the picture's name must end in .png");
      c.op = Op::snap;
      c.text = file;
    } else if (cmd == "expect") {
      std::string why;
      // Works on the raw line instead of w, since splitting into words would break a quoted value
      // such as "next menu".
      if (!parse_expected(line.substr(first + cmd.size()), c.expected, why)) return bad(why);
      c.op = Op::expect;
    } else if (cmd == "seed") {
      if (!args(1, 1)) return bad("seed takes S");
      if (!number(w[1], 0, UINT32_MAX, c.x))
        return bad("S " + quoted(w[1]) + " must be a whole number from 0 to 4294967295");
      // Before any command a seed is the script's starting seed and leaves no command behind;
      // later it becomes a command run in its place. Step and text lines are not commands, so a
      // seed after them can still be the starting one, and a second one there replaces the first.
      if (script.commands.empty()) {
        script.start_seed = static_cast<uint32_t>(c.x);
        continue;
      }
      c.op = Op::seed;
    } else if (cmd == "allow") {
      if (w.size() != 2 || w[1] != "messages") return bad("allow takes one word: messages");
      script.allow_messages = true;
      continue;
    } else if (cmd == "nomouse") {
      if (!args(0, 0)) return bad("nomouse takes nothing");
      // A seed line at the start leaves commands empty, so start_seed is tested as well, and
      // nomouse itself to refuse a repeat.
      if (!script.commands.empty() || script.start_seed || script.nomouse)
        return bad("nomouse must be the first command");
      script.nomouse = true;
      continue;
    } else if (cmd == "title") {
      if (rest.empty()) return bad("title takes the lesson's title");
      if (script.title_line)
        return bad("a second title; the first is on line " + std::to_string(script.title_line));
      // in_step becomes true at the first step and stays so, which keeps title and needs in the
      // head of the script.
      if (in_step) return bad("title must come before the first step");
      script.title = rest;
      script.title_line = line_no;
      continue;
    } else if (cmd == "needs") {
      if (!args(1, 1)) return bad("needs takes one record file name (no blanks), such as ptb_mi.dat");
      if (in_step) return bad("needs must come before the first step");
      if (const std::string why = need_problem(w[1]); !why.empty()) return bad(why);
      for (const Need& n : script.needs)
        if (n.file == w[1]) return bad("needs " + quoted(w[1]) + " twice; the first is on line " + std::to_string(n.line));
      script.needs.push_back({line_no, std::string(w[1])});
      continue;
    } else if (cmd == "step") {
      if (rest.empty()) return bad("step takes what the step asks the student to do");
      // Must run before the new step is pushed: it closes the last step in the list, which would
      // otherwise be the new one.
      close_step();
      Step s;
      s.line = line_no;
      s.text = rest;
      s.first = script.commands.size();
      script.steps.push_back(std::move(s));
      continue;
    } else if (cmd == "say") {
      if (rest.empty()) return bad("say takes one paragraph of text");
      (in_step ? script.steps.back().paragraphs : script.intro).push_back(rest);
      continue;
    } else if (cmd == "do") {
      if (rest.empty()) return bad("do takes what the student does, in words");
      // Needed before steps.back() is used, which on an empty list would be undefined behaviour.
      if (!in_step) return bad("do before the first step: it says what a step's input does");
      if (!script.steps.back().do_text.empty()) return bad("a second do line in one step");
      script.steps.back().do_text = rest;
      continue;
    } else if (cmd == "ask") {
      if (rest.empty()) return bad("ask takes the question");
      if (!in_step) return bad("ask before the first step: a question belongs to a step");
      Question q;
      q.line = line_no;
      q.ask = rest;
      // ask number UNIT TOLERANCE TEXT; a question that only begins with
      // the word ("ask number of beats?") stays a question.
      const auto numeric = [](std::string_view s) {
        return !s.empty() && (digit(s[0]) || s[0] == '.' || s[0] == '+' || s[0] == '-');
      };
      if (w.size() >= 4 && w[1] == "number" && numeric(w[3])) {
        const char* const form = "ask number takes UNIT TOLERANCE QUESTION, such as ask number mV 0.05 How tall is the R wave?";
        double tol = 0;
        // The whole word must be the number: "0.05mV" leaves characters unread and is refused.
        if (read_decimal(w[3], ".", tol) != w[3].size() || w[3][0] == '-' || w[3][0] == '+')
          return bad("tolerance " + quoted(w[3]) + " must be a number of 0 or more, such as 0.05; " + form);
        if (w.size() < 5) return bad(std::string("ask number lacks its question; ") + form);
        // Cuts the question from the line at the fifth word, so blanks inside it stay as written.
        // The pointer difference is valid because w's words are views into this same line.
        q.ask = std::string(trim(line.substr(static_cast<std::size_t>(w[4].data() - line.data()))));
        q.number = true;
        q.unit = std::string(w[2]);
        q.tolerance_text = std::string(w[3]);
        q.tolerance = tol;
      }
      script.steps.back().questions.push_back(std::move(q));
      // Holds the line number, which doubles as the flag: lines count from 1, so 0 means no
      // question is waiting.
      open_ask = line_no;
      continue;
    } else if (cmd == "answer") {
      if (rest.empty()) return bad("answer takes the answer's text");
      if (!in_step || script.steps.back().questions.empty())
        return bad("answer without ask: an answer follows the question it answers");
      Question& q = script.steps.back().questions.back();
      // Only the first answer line of a number question must hold the number. Further answer lines
      // add text and leave expected as it is.
      if (q.number && q.answer.empty()) {
        const std::optional<double> v = first_number(rest);
        if (!v)
          return bad("the answer to ask number on line " + std::to_string(q.line) +
                     " gives no number to hold answers against: write it first, such as answer 1.48 mV, the tallest wave");
        q.expected = *v;
      }
      q.answer.push_back(rest);
      open_ask = 0;
      continue;
    } else {
      // One slip away: a command name is short, and two edits reach too far.
      return bad("unknown command " + quoted(cmd) + did_you_mean(lower(cmd), command_names(), 1));
    }
    // Reached by the branches that fill c; those that change the script itself end in continue and
    // never store a command.
    script.commands.push_back(c);
  }
  // The loop notices a missing answer at the next command, so a question at the end of the text
  // needs its own test.
  if (open_ask) return bad_at(open_ask, "ask without answer: an answer line follows the question it answers");
  // The last step has no step line after it to close it; without this its end would not cover its
  // commands.
  close_step();
  return script;
}

std::optional<double> number_answer(const Question& q, std::string_view typed) {
  typed = trim(typed);
  double v = 0;
  // Accepts a decimal comma as well as a point, so "1,48 mV" gives 1.48. The number must come
  // first: "about 1.5" gives nothing.
  const std::size_t used = read_decimal(typed, ".,", v);
  if (!used) return std::nullopt;
  const std::string_view after = trim(typed.substr(used));
  // What follows the number must be the question's unit, in any case, or nothing at all. With unit
  // mV, "1.48" and "1.48 MV" count, while "1.48 s" is no answer rather than a wrong one.
  if (!after.empty() && lower(after) != lower(q.unit)) return std::nullopt;
  return v;
}

std::optional<bool> number_answer_right(const Question& q, std::string_view typed) {
  const std::optional<double> v = number_answer(q, typed);
  // No number stays apart from a wrong number: the result is empty, not false.
  if (!v) return std::nullopt;
  // The slack of decimals that binary fractions hold only nearly (1.53
  // against 1.48 within 0.05).
  const double slack = 1e-9 * std::max({1.0, std::fabs(q.expected), q.tolerance});
  return std::fabs(*v - q.expected) <= q.tolerance + slack;
}

std::string question_text(const Question& q) { return q.number ? q.ask + " (in " + q.unit + ")" : q.ask; }

// Merges all expect lines of a step into one value per field, the last one written. With leadz=3
// and later leadz=5 t=1, the goal is leadz=5 and t=1; a replaced field keeps its earlier place in
// the order.
std::vector<Expected> step_goal(const Script& s, const Step& step) {
  std::vector<Expected> goal;
  for (std::size_t k = step.first; k < step.end; ++k)
    for (const Expected& e : s.commands[k].expected) {
      bool replaced = false;
      for (Expected& g : goal)
        if (g.field == e.field) {
          g = e;
          replaced = true;
        }
      if (!replaced) goal.push_back(e);
    }
  return goal;
}

std::string snap_problem(const Script& s, const Command& c) {
  // A script with neither title nor step is no lesson, and its pictures may go into folders. An
  // empty result means there is no problem.
  if (c.op != Op::snap || (s.title.empty() && s.steps.empty())) return "";
  const std::string& name = c.text;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name[0] == '.')
    return "snap " + quoted(name) + ": a lesson's picture goes beside it, a plain file name such as shot.png";
  return "";
}

std::vector<std::string> lesson_problems(const Script& s) {
  std::vector<std::string> out;
  auto at = [&out](int line, const std::string& what) { out.push_back(std::to_string(line) + ": " + what); };
  for (const Command& c : s.commands)
    if (const std::string why = snap_problem(s, c); !why.empty()) at(c.line, why);
  if (s.title.empty()) at(0, "no title: a lesson names itself with a line title TEXT");
  if (s.steps.empty()) at(0, "no step: a lesson is a list of steps, each a line step TEXT");
  for (const Command& c : s.commands)
    if (c.step < 0 && is_input(c.op)) {
      at(c.line, "input before the first step: what the student does belongs to a step");
      // One report is enough: the remaining input before the first step has the same cause.
      break;
    }
  for (const Step& st : s.steps) {
    // Both flags start afresh for each step, so an expect in one step does not serve the next. A
    // step with no commands has first equal to end and gets both messages.
    bool input = false, expect = false;
    for (std::size_t k = st.first; k < st.end; ++k) {
      input = input || is_input(s.commands[k].op);
      expect = expect || s.commands[k].op == Op::expect;
    }
    if (!input) at(st.line, "the step asks nothing of the student: give its keys (key, type, move, click)");
    if (!expect) at(st.line, "the step has no expect: nothing would tell when it is done");
  }
  return out;
}

}  // namespace ecg::tool
