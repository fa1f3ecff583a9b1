// Play scripts: one command per line, read whole and checked before the
// program starts, so a bad line stops the tool before anything runs.
//
//   key C          one key: a printable character, or a name of the key
//                  table (platform/keymap.h): enter, esc, backspace, tab,
//                  space, left, right, up, down, home, end, pgup, pgdn, ins,
//                  del, f1 .. f12
//   move X Y       the pointer to screen pixel (X, Y), 0..639, 0..479
//   down / up      the left button pressed / every button released
//   click [X Y]    down, one pass, up (at X Y: moved there first)
//   type TEXT      TEXT (printable ASCII, may be empty) typed at a prompt,
//                  then Enter
//   passes N       let the program run N loop passes (1..100000)
//   snap FILE.png  the screen as an indexed PNG; the name ends in .png
//   state          one JSON line of the program-wide state
//   seed S         fix the clock at S seconds and seed the generator with
//                  S (0..4294967295); before every other command it seeds
//                  start-up
//   nomouse        start without a pointer device (first command only)
//   allow messages the program may show its messages ("Cannot open NAME"):
//                  without this line the first one stops the lesson
//
// Blank lines and lines whose first non-blank character is '#' are skipped;
// a '#' elsewhere is part of the line.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keymap.h"

namespace ecg::tool {

inline constexpr std::size_t max_script_bytes = 1u << 20;
inline constexpr int max_passes_per_line = 100000;
inline constexpr long max_passes_total = 1000000;

enum class Op { key, ext_key, move, down, up, click, type, passes, snap, state, seed };

struct Command {
  int line = 0;      // 1-based line of the script
  Op op = Op::key;
  long long x = 0;   // key code or scan code, X, N or S
  long long y = 0;   // Y
  bool at = false;   // click: move to (x, y) first
  std::string text;  // type: the text; snap: the path
};

struct Script {
  bool nomouse = false;
  bool allow_messages = false;
  std::optional<uint32_t> start_seed;  // a seed before every other command
  std::vector<Command> commands;
};

// Parses `text`; `name` is how messages call the script. On a bad line
// prints "ecg-tool: NAME:LINE: what" and returns nullopt.
std::optional<Script> parse_script(std::string_view text, const std::string& name, std::ostream& err);

// The key a `key` argument names: a printable character, or a name of the
// key table (platform/keymap.h) in any case.
std::optional<platform::KeyCode> key_named(std::string_view word);

}  // namespace ecg::tool
