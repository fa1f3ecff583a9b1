// Play scripts are parsed whole before anything runs: each command, its
// arguments and the lines that are skipped.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "tests/tools/script_refusals.h"
#include "tools/lesson/script.h"

namespace ecg::tool {
namespace {

TEST(PlayScript, CommandsAndArguments) {
  std::ostringstream err;
  const std::string text =
      "# a lesson\r\n"
      "seed 1000\n"
      "   \n"
      "  # indented comment\n"
      "key n\n"
      "key N\n"
      "key #\n"
      "key Enter\n"
      "key f1\n"
      "key right\n"
      "key space\n"
      "move 639 479\n"
      "click\n"
      "click 60 150\n"
      "down\n"
      "up\n"
      "type 2 3\n"
      "type\n"
      "type  -1 # not a comment\n"
      "passes 25\n"
      "snap out/01 screen.png\n"
      "state\n"
      "seed 7\n";
  auto s = parse_script(text, "lesson", err);
  // "snap" with a blank in its name is refused, so take that line out first.
  EXPECT_FALSE(s.has_value());
  EXPECT_EQ(err.str(), "ecg-tool: lesson:21: snap takes one file name (no blanks)\n");

  std::string fixed_text = text;
  // 17 is the length of the old name. The new one is as long and adds no line, so the line numbers
  // expected below still hold.
  fixed_text.replace(fixed_text.find("out/01 screen.png"), 17, "out/01_screen.png");
  // The stream still holds the first parse's message, which would otherwise show up in the check
  // for an empty one.
  err.str("");
  s = parse_script(fixed_text, "lesson", err);
  ASSERT_TRUE(s.has_value()) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(s->nomouse);
  ASSERT_TRUE(s->start_seed.has_value());
  EXPECT_EQ(*s->start_seed, 1000u);

  struct Want {
    int line;
    Op op;
    // What x holds depends on the command: a key code, a coordinate, a pass count or a seed.
    long long x, y;
    // Tells a bare click from one with a position, since both coordinates are 0 when none is
    // given.
    bool at;
    const char* text;
  };
  const std::array<Want, 19> want{{
      {5, Op::key, 'n', 0, false, "n"},
      {6, Op::key, 'N', 0, false, "N"},
      {7, Op::key, '#', 0, false, "#"},
      {8, Op::key, 13, 0, false, "Enter"},
      {9, Op::ext_key, 59, 0, false, "f1"},
      {10, Op::ext_key, 77, 0, false, "right"},
      {11, Op::key, 32, 0, false, "space"},
      {12, Op::move, 639, 479, true, ""},
      {13, Op::click, 0, 0, false, ""},
      {14, Op::click, 60, 150, true, ""},
      {15, Op::down, 0, 0, false, ""},
      {16, Op::up, 0, 0, false, ""},
      {17, Op::type, 0, 0, false, "2 3"},
      {18, Op::type, 0, 0, false, ""},
      {19, Op::type, 0, 0, false, " -1 # not a comment"},
      {20, Op::passes, 25, 0, false, ""},
      {21, Op::snap, 0, 0, false, "out/01_screen.png"},
      {22, Op::state, 0, 0, false, ""},
      {23, Op::seed, 7, 0, false, ""},
  }};
  // Must stop the test on a mismatch, because the loop indexes both lists by the same k.
  ASSERT_EQ(s->commands.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(want[k].line);
    const Command& c = s->commands[k];
    EXPECT_EQ(c.line, want[k].line);
    EXPECT_EQ(c.op, want[k].op);
    EXPECT_EQ(c.x, want[k].x);
    EXPECT_EQ(c.y, want[k].y);
    EXPECT_EQ(c.at, want[k].at);
    EXPECT_EQ(c.text, want[k].text);
  }
}

TEST(PlayScript, BadLinesNameTheLine) {
  // Several cases sit one past a limit: Y 480, 100001 passes and seed 4294967296, which no longer
  // fits 32 bits. In the first case a valid line before the bad one doesn't save the script.
  const std::array<test::Refusal, 13> cases{{
      {"key n\nkey enterr\n", "s:2: unknown key 'enterr'"},
      {"key\n", "s:1: key takes one key: a character or a name such as enter, right, f1"},
      {"key a b\n", "s:1: key takes one key: a character or a name such as enter, right, f1"},
      {"move 10\n", "s:1: move takes X and Y"},
      {"move 10 480\n", "s:1: Y '480' must be a whole number from 0 to 479"},
      {"click -1 3\n", "s:1: X '-1' must be a whole number from 0 to 639"},
      {"click 5\n", "s:1: click takes nothing or X and Y"},
      {"passes 100001\n", "s:1: N '100001' must be a whole number from 1 to 100000"},
      {"seed 4294967296\n", "s:1: S '4294967296' must be a whole number from 0 to 4294967295"},
      {"state now\n", "s:1: state takes nothing"},
      {"type caf\xc3\xa9\n", "s:1: a character that is not printable ASCII"},
      {"KEY n\n", "s:1: unknown command 'KEY'; did you mean key?"},
      {"seed 1\nnomouse\n", "s:2: nomouse must be the first command"},
  }};
  test::expect_refused(cases);
}

TEST(PlayScript, LimitsOnSize) {
  std::ostringstream err;
  std::string many;
  for (int k = 0; k < 11; ++k) many += "passes 100000\n";
  EXPECT_FALSE(parse_script(many, "s", err).has_value());
  EXPECT_EQ(err.str(), "ecg-tool: s:11: more than 1000000 passes in one script\n");

  err.str("");
  // A text of # alone would otherwise be one long comment, so only its size can be the reason for
  // refusal.
  const std::string huge(max_script_bytes + 1, '#');
  EXPECT_FALSE(parse_script(huge, "s", err).has_value());
  EXPECT_EQ(err.str(), "ecg-tool: s: too large (1048577 bytes, at most 1048576)\n");

  err.str("");
  auto s = parse_script("nomouse\nseed 3\nkey x\n", "s", err);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->nomouse);
  EXPECT_EQ(*s->start_seed, 3u);
  // Neither nomouse nor the start seed is listed as a command, which leaves only the key.
  EXPECT_EQ(s->commands.size(), 1u);
}

}  // namespace
}  // namespace ecg::tool
