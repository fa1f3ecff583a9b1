// A step's keys in words: a letter by the menu item it chooses where that
// is the same in both menus, a point on the plot as the readout reads it
// there (time and amplitude), any other point by its pixels.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tools/lesson/lesson_text.h"
#include "tools/lesson/script.h"

namespace ecg::tool {
namespace {

TEST(StepKeys, SayWhatTheKeysDo) {
  struct Case {
    const char* input;
    const char* keys;
  };
  const std::array<Case, 10> cases{{
      // A letter by its menu item where only one menu has it.
      {"key d", "D (Detect QRS)"},
      {"key s", "S (Simulate)"},
      {"key e", "E (Exit)"},
      {"key n", "N"},
      {"move 417 106", "point at 0.97 s, 0.94 mV"},
      {"click 417 106", "click at 0.97 s, 0.94 mV"},
      {"move 175 200", "point at 0.00 s, 0.00 mV"},
      {"move 639 400", "point at 1.86 s, -2.00 mV"},
      {"move 174 200", "point at (174, 200)"},
      {"move 300 401", "point at (300, 401)"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string why;
    const auto s = parse_script(std::string("title T\nstep One\n") + c.input + "\nexpect leadz=1\n", "t.txt", why);
    ASSERT_TRUE(s) << why;
    ASSERT_EQ(s->steps.size(), 1u);
    EXPECT_EQ(step_keys(*s, s->steps[0]), c.keys);
  }
}

TEST(StepKeys, ALessonsOwnDoLineTakesTheirPlace) {
  std::string why;
  const auto s = parse_script(
      "title T\nstep Read the R wave\ndo point at the top of the tallest R wave\nmove 417 106\nexpect leadz=1\n"
      "step Then simulate\nkey s\nexpect leadz=1\n",
      "t.txt", why);
  ASSERT_TRUE(s) << why;
  EXPECT_EQ(step_keys(*s, s->steps[0]), "point at the top of the tallest R wave");
  EXPECT_EQ(step_keys(*s, s->steps[1]), "S (Simulate)");
  // Once a step, and only in one.
  for (const char* bad : {"title T\ndo early\nstep S\nkey s\nexpect leadz=1\n",
                          "title T\nstep S\ndo one\ndo two\nkey s\nexpect leadz=1\n",
                          "title T\nstep S\ndo\nkey s\nexpect leadz=1\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_script(bad, "t.txt", why));
  }
}

}  // namespace
}  // namespace ecg::tool
