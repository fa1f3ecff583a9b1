// Play scripts and lessons: one command per line, read whole and checked
// before the program starts, so a bad line stops the tool before anything
// runs. A lesson is a play script with a few more lines, every one of them
// optional, so that a plain script is a lesson without steps.
//
// What the program is given:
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
// What is taken from it and checked:
//   snap FILE.png [answer]
//                  the screen as an indexed PNG; the name ends in .png;
//                  "answer" marks a screen that gives an answer away
//                  (a handout leaves it out with --no-answer-screens)
//   state          one JSON line of the program-wide state
//   expect NAME=VALUE ...
//                  the state the program must be in there (see Field); a
//                  value with blanks is quoted: screen="next menu"
// How it runs:
//   seed S         fix the clock at S seconds and seed the generator with
//                  S (0..4294967295); before every other command it seeds
//                  start-up
//   nomouse        start without a pointer device (first command only)
//   allow messages the program may show its messages ("Cannot open NAME"):
//                  without this line the first one stops the lesson
// The lesson (text in UTF-8; these lines may hold any printable character):
//   title TEXT     the lesson's title, once, before the first step
//   needs FILE.dat a record file the lesson brings, kept beside it (a file
//                  name, no folder), before the first step
//   step TEXT      starts a step: TEXT says what to do; the input lines
//                  after it are what the step asks of the student (and
//                  what "Show me" plays), its expect lines what it reaches
//   say TEXT       one short paragraph: of the step, or before the first
//                  step of the lesson's introduction
//   do TEXT        what the step's input does, in the lesson's words (once
//                  a step): the handout and the page print it in place of
//                  the keys
//   ask TEXT       a question of the step for the handout...
//   ask number UNIT TOLERANCE TEXT
//                  ...or one answered with a number in UNIT, right when
//                  within TOLERANCE of the first number of its answer line
//                  (ask number mV 0.05 How tall is the R wave?)
//   answer TEXT    ...and its answer, right after it (more answer lines
//                  are more paragraphs of the same answer)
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
#include "text/utf8.h"

namespace ecg::tool {

inline constexpr std::size_t max_script_bytes = 1u << 20;
inline constexpr int max_passes_per_line = 100000;
inline constexpr long max_passes_total = 1000000;

enum class Op { key, ext_key, move, down, up, click, type, passes, snap, state, seed, expect };

// Whether a command is input the program is given (what a step asks the
// student to do), not something taken from it.
bool is_input(Op op);

// The names `expect` takes, those of the state line: the program's own
// variables and screen, `file` (the record file last made the working file
// by File) and sim_leadz, sim_ha, sim_p3 (the codes the last Simulate ran
// with, -1 before the first).
enum class Field {
  leadz, ha, p3, tolead, rmax, rtime, rmax_val, rtime_val, t, screen, file, sim_leadz, sim_ha, sim_p3
};
std::string_view field_name(Field f);
std::optional<Field> field_named(std::string_view name);
// The names in the order the state line prints them.
const std::vector<std::string>& field_names();
// The names the program gives its screens (app/program.h), which `screen`
// takes.
const std::vector<std::string>& screen_names();

struct Expected {
  Field field = Field::leadz;
  std::string text;     // the value as written, without its quotes
  long long whole = 0;  // a whole-number field's value; rmax_val and
                        // rtime_val: the value times 10^decimals
  int decimals = 0;     // rmax_val and rtime_val: as written
};

struct Command {
  int line = 0;      // 1-based line of the script
  Op op = Op::key;
  long long x = 0;   // key code or scan code, X, N or S
  long long y = 0;   // Y
  bool at = false;   // click: move to (x, y) first
  std::string text;  // key: the key as written; type: the text; snap: the path
  bool answer_screen = false;  // snap: the screen gives an answer away
  std::vector<Expected> expected;  // expect
  int step = -1;     // the step it belongs to; -1 before the first
};

struct Question {
  int line = 0;  // of the ask
  std::string ask;
  std::vector<std::string> answer;  // paragraphs
  // ask number: the unit, the tolerance as written and its value, and the
  // first number of the answer line, which a number answer is held against.
  bool number = false;
  std::string unit;
  std::string tolerance_text;
  double tolerance = 0;
  double expected = 0;
};

// The number a student's answer to an `ask number` question gives: an
// optional sign, digits with a '.' or ',' before the decimals, then at most
// the question's unit (in any case). Nothing when it gives none.
std::optional<double> number_answer(const Question& q, std::string_view typed);
// Whether `typed` answers `q` within its tolerance; nothing when it is not
// a number.
std::optional<bool> number_answer_right(const Question& q, std::string_view typed);
// The question as a sheet prints it: an ask number question with its unit
// ("How tall is the R wave? (in mV)").
std::string question_text(const Question& q);

struct Step {
  int line = 0;
  std::string text;                     // what the step line says
  std::vector<std::string> paragraphs;  // its say lines
  std::string do_text;                  // its do line; empty: none
  std::vector<Question> questions;
  std::size_t first = 0, end = 0;       // its commands: commands[first..end)
};

struct Need {
  int line = 0;
  std::string file;
};

struct Script {
  bool nomouse = false;
  bool allow_messages = false;
  std::optional<uint32_t> start_seed;  // a seed before every other command
  std::vector<Command> commands;

  std::string title;
  int title_line = 0;
  std::vector<std::string> intro;  // say lines before the first step
  std::vector<Need> needs;
  std::vector<Step> steps;
};

// Parses `text`; `name` is how messages call the script. On a bad line
// prints "ecg-tool: NAME:LINE: what" and returns nullopt.
std::optional<Script> parse_script(std::string_view text, const std::string& name, std::ostream& err);
// The same with the problem, "NAME:LINE: what", left in `error`.
std::optional<Script> parse_script(std::string_view text, const std::string& name, std::string& error);

// What a step reaches: its expect lines together, a later value of a name
// in place of an earlier one.
std::vector<Expected> step_goal(const Script& s, const Step& step);

// What keeps a parsed script from being a lesson the web page can guide a
// student through, one "LINE: what" each (LINE 0: the whole file): a title,
// at least one step, every step with input and an expect, no input before
// the first step. Empty for a good lesson.
std::vector<std::string> lesson_problems(const Script& s);

// Why a snap line of a lesson (a script with a title or steps) may not
// write its picture: a lesson writes only beside itself, so its pictures
// are plain file names, as its record files are. Empty when it may, and
// for a plain script.
std::string snap_problem(const Script& s, const Command& c);

// The key a `key` argument names: a printable character, or a name of the
// key table (platform/keymap.h) in any case.
std::optional<platform::KeyCode> key_named(std::string_view word);

using text::valid_utf8;

}  // namespace ecg::tool
