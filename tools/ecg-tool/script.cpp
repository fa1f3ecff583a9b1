/*
 * Turns the text of a play script into a list of checked commands without running any of them.
 * parse_script takes the text line by line, splits a line into words and builds one Command from
 * it, asking key_named for keys; the first bad line ends the parse with a message that carries its
 * number, and no partial script is returned. Some lines set a field of the Script instead of
 * adding a command: allow, nomouse and a seed that precedes the commands. What seed and nomouse
 * mean depends on what has been read before them, so lines are handled strictly in order.
 */
#include "tools/ecg-tool/script.h"

#include <ostream>

#include "tools/ecg-tool/common.h"
#include "tools/output/output.h"

namespace ecg::tool {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string quoted(std::string_view s) { return "'" + text_safe(s) + "'"; }

}  // namespace

// A single character is taken as it stands, so q and Q are different keys, while longer names are
// lowered first and F1 equals f1. A lone character outside the printable range gives nullopt.
std::optional<platform::KeyCode> key_named(std::string_view word) {
  if (word.size() == 1) {
    const auto c = static_cast<unsigned char>(word[0]);
    if (c > 0x20 && c < 0x7f) return platform::KeyCode{c, false};
    return std::nullopt;
  }
  const auto key = platform::key_from_script_name(lower(word));
  if (!key) return std::nullopt;
  return platform::key_code(*key, true);  // no name stands for a keypad key
}

std::optional<Script> parse_script(std::string_view text, const std::string& name, std::ostream& err) {
  if (text.size() > max_script_bytes) {
    fail(err, exit_usage, name,
         "too large (" + std::to_string(text.size()) + " bytes, at most " + std::to_string(max_script_bytes) + ")");
    return std::nullopt;
  }
  Script script;
  long passes_total = 0;
  int line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline ends at the end of the text. When the text does end in a
    // newline, `pos` equals its size and no extra empty line is read.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Reports and yields nullopt in one go, so `return bad(...)` leaves parse_script itself.
    auto bad = [&](const std::string& what) {
      fail(err, exit_usage, name + ":" + std::to_string(line_no), what);
      return std::nullopt;
    };
    // Runs before comments are skipped, so comment lines must be printable ASCII too. The cast
    // matters where char is signed: bytes from 0x80 up would be negative there.
    for (char c : line)
      if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f))
        return bad("a character that is not printable ASCII");

    std::size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    // Past this point the line has a word, which w[0] and the unsigned w.size() - 1 below rely on.
    if (first == line.size() || line[first] == '#') continue;
    const std::vector<std::string_view> w = words(line);
    const std::string cmd(w[0]);
    Command c;
    c.line = line_no;
    auto args = [&](std::size_t lo, std::size_t hi) { return w.size() - 1 >= lo && w.size() - 1 <= hi; };
    auto number = [&](std::string_view s, long long lo, long long hi, long long& into) {
      auto v = parse_whole(s, lo, hi);
      if (v) into = *v;
      return v.has_value();
    };

    if (cmd == "key") {
      if (!args(1, 1)) return bad("key takes one key: a character or a name such as enter, right, f1");
      auto k = key_named(w[1]);
      if (!k) return bad("unknown key " + quoted(w[1]));
      c.op = k->extended ? Op::ext_key : Op::key;
      c.x = k->code;
    } else if (cmd == "move" || cmd == "click") {
      c.op = cmd == "move" ? Op::move : Op::click;
      if (c.op == Op::click && args(0, 0)) {
        // A bare click keeps `at` false and is stored here, ahead of the check that demands two
        // numbers.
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
      std::string_view rest = line.substr(first + 4);
      // Only one blank separates the command from its text: `type  ab` with two blanks types "
      // ab", and `type` alone types nothing.
      if (!rest.empty()) rest.remove_prefix(1);
      if (rest.find('\t') != std::string_view::npos) return bad("a tab cannot be typed; use key tab");
      c.text = std::string(rest);
    } else if (cmd == "passes") {
      if (!args(1, 1)) return bad("passes takes N");
      if (!number(w[1], 1, max_passes_per_line, c.x))
        return bad("N " + quoted(w[1]) + " must be a whole number from 1 to " + std::to_string(max_passes_per_line));
      // N is at most 100000 and the total was within 1000000 before the addition, so the sum
      // cannot overflow. Ten lines of 100000 are accepted, an eleventh is refused.
      passes_total += static_cast<long>(c.x);
      if (passes_total > max_passes_total)
        return bad("more than " + std::to_string(max_passes_total) + " passes in one script");
      c.op = Op::passes;
    } else if (cmd == "snap") {
      if (!args(1, 1)) return bad("snap takes one file name (no blanks)");
      if (!output::ends_in(std::string(w[1]), ".png")) return bad("snap " + quoted(w[1]) + ": the picture's name must end in .png");
      c.op = Op::snap;
      c.text = std::string(w[1]);
    } else if (cmd == "seed") {
      if (!args(1, 1)) return bad("seed takes S");
      if (!number(w[1], 0, UINT32_MAX, c.x))
        return bad("S " + quoted(w[1]) + " must be a whole number from 0 to 4294967295");
      // While no command is stored the seed belongs to start-up, and a second one there replaces
      // the first. Later seeds become commands at their place in the list.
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
      if (!script.commands.empty() || script.start_seed || script.nomouse)
        return bad("nomouse must be the first command");
      script.nomouse = true;
      continue;
    } else {
      return bad("unknown command " + quoted(cmd));
    }
    script.commands.push_back(c);
  }
  return script;
}

}  // namespace ecg::tool
