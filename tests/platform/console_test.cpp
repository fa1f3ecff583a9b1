// The console: extraction over typed lines as a table, then the keyboard
// path through the headless backend (echo, Backspace, extended keys, typed-
// ahead text, the end of input) and the cells it draws.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_input.h"
#include "platform/font.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/system.h"

namespace platform {
namespace {

// Reads are written as 'i' (integer) or 'w' (word); an integer's result is
// its value, or "fail" when it returned false (the target must then be
// unchanged); `lines_used` is how many lines the reads asked for.
struct ExtractCase {
  const char* name;
  std::vector<std::string> lines;
  const char* reads;
  std::vector<std::string> results;
  int lines_used;
};

TEST(ConsoleExtraction, TableOfCases) {
  const std::string long_word(300, 'x');
  const std::array<ExtractCase, 24> cases{{
      {"plain number", {"42"}, "i", {"42"}, 1},
      {"leading blanks and tab", {" \t 7"}, "i", {"7"}, 1},
      {"empty lines do not end the read", {"", "   ", "5"}, "i", {"5"}, 3},
      {"two numbers on one line", {"2 3"}, "ii", {"2", "3"}, 1},
      {"rest waits across reads", {"2 3", "4"}, "iii", {"2", "3", "4"}, 2},
      {"a letter, then a number at the next prompt", {"x", "5"}, "ii", {"fail", "5"}, 2},
      {"a bad answer drops its whole line", {"abc 5", "6"}, "ii", {"fail", "6"}, 2},
      {"later reads work after a failure", {"?", "1", "2"}, "iii", {"fail", "1", "2"}, 3},
      {"minus sign", {"-12"}, "i", {"-12"}, 1},
      {"plus sign", {"+7"}, "i", {"7"}, 1},
      {"a sign alone is no number", {"- 5", "8"}, "ii", {"fail", "8"}, 2},
      {"double sign is no number", {"--5", "9"}, "ii", {"fail", "9"}, 2},
      {"largest", {"32767 -32768"}, "ii", {"32767", "-32768"}, 1},
      {"overflow saturates", {"32768 -32769"}, "ii", {"32767", "-32768"}, 1},
      {"huge numbers saturate", {"99999999999999999999 -000099999999999999999"}, "ii", {"32767", "-32768"}, 1},
      {"leading zeros", {"0007"}, "i", {"7"}, 1},
      {"digits then letters: the letters wait", {"12abc"}, "iw", {"12", "abc"}, 1},
      {"digits then a letter fails the next read", {"7x", "3"}, "iii", {"7", "fail", "3"}, 2},
      {"input ended", {}, "iw", {"fail", ""}, 0},
      {"input ends after blank lines", {"3", ""}, "ii", {"3", "fail"}, 2},
      {"words skip blanks and stop at one", {"  name.dat  rest"}, "ww", {"name.dat", "rest"}, 1},
      {"word after an empty line", {"", "\tfoo"}, "w", {"foo"}, 2},
      {"no length limit", {long_word + " y"}, "ww", {long_word, "y"}, 1},
      {"a word then a number", {"s0010.dat 3"}, "wi", {"s0010.dat", "3"}, 1},
  }};
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.name);
    detail::LineBuffer buffer;
    std::size_t next = 0;
    auto more = [&]() -> std::optional<std::string> {
      if (next >= c.lines.size()) return std::nullopt;
      return c.lines[next++];
    };
    std::vector<std::string> got;
    for (const char* r = c.reads; *r; ++r) {
      if (*r == 'i') {
        int16_t v = 1234;
        got.push_back(buffer.read_int(v, more) ? std::to_string(v) : v == 1234 ? "fail" : "changed on failure");
      } else {
        got.push_back(buffer.read_word(more));
      }
    }
    EXPECT_EQ(got, c.results);
    EXPECT_EQ(static_cast<int>(next), c.lines_used);
  }
}

// A console session on the headless backend over a cleared screen.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_quit();
    clear_keys();
    console_reset();
    screen().fill(0);
    attach(&backend);
  }
  void TearDown() override {
    attach(nullptr);
    clear_quit();
    clear_keys();
    console_reset();
  }
  void keys(std::initializer_list<int> codes) {
    for (int k : codes) backend.key(k);
  }
  HeadlessBackend backend;
};

// Whether the 8x16 cell at pixel (x, y) shows `ch` in the console colour on black.
::testing::AssertionResult cell_shows(int x, int y, unsigned char ch) {
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 8; ++c) {
      const int want = (font8x16[ch][r] & (0x80 >> c)) ? console_color : 0;
      if (screen().at(x + c, y + r) != want)
        return ::testing::AssertionFailure() << "pixel (" << x + c << ", " << y + r << ") is "
                                             << int(screen().at(x + c, y + r)) << ", not " << want;
    }
  return ::testing::AssertionSuccess();
}

TEST_F(Console, GotoxyCellsAndOpaqueOutput) {
  screen().fill(1);
  gotoxy(30, 25);
  cout(">>");
  EXPECT_TRUE(cell_shows(232, 384, '>'));
  EXPECT_TRUE(cell_shows(240, 384, '>'));
  EXPECT_EQ(screen().at(231, 384), 1);
  EXPECT_EQ(screen().at(248, 384), 1);
  EXPECT_EQ(wherex(), 32);
  EXPECT_EQ(wherey(), 25);
  gotoxy(30, 20);
  cout("A\nB");
  EXPECT_TRUE(cell_shows(232, 304, 'A'));
  EXPECT_TRUE(cell_shows(0, 320, 'B'));
  gotoxy(0, 5);  // outside the grid: ignored
  gotoxy(81, 5);
  gotoxy(5, 31);
  EXPECT_EQ(wherex(), 2);
  EXPECT_EQ(wherey(), 21);
  gotoxy(80, 30);
  cout("xy\n\n\nz");  // wraps to the next row, then past the screen: clipped
  EXPECT_TRUE(cell_shows(632, 464, 'x'));
}

TEST_F(Console, TypedAnswerIsEchoedAtTheCursor) {
  backend.type("5");
  gotoxy(30, 25);
  int16_t v = 0;
  EXPECT_TRUE(cin_int(v));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(cell_shows(232, 384, '5'));
  EXPECT_EQ(wherex(), 1);  // Enter ends the line
  EXPECT_EQ(wherey(), 26);
}

TEST_F(Console, PromptThenEcho) {
  backend.type("s0010.dat");
  gotoxy(30, 20);
  cout(">>");
  EXPECT_EQ(cin_word(), "s0010.dat");
  EXPECT_TRUE(cell_shows(232, 304, '>'));
  EXPECT_TRUE(cell_shows(248, 304, 's'));
  EXPECT_TRUE(cell_shows(248 + 8 * 8, 304, 't'));
}

TEST_F(Console, BackspaceTakesBackCharacterAndEcho) {
  keys({'1', '2', '3', 8, 8, '4', 13});
  gotoxy(30, 25);
  int16_t v = 0;
  EXPECT_TRUE(cin_int(v));
  EXPECT_EQ(v, 14);
  EXPECT_TRUE(cell_shows(232, 384, '1'));
  EXPECT_TRUE(cell_shows(240, 384, '4'));
  EXPECT_TRUE(cell_shows(248, 384, ' '));  // the erased '3'
}

TEST_F(Console, BackspaceOnAnEmptyLineDoesNothing) {
  keys({8, 8, '9', 13});
  gotoxy(30, 25);
  int16_t v = 0;
  EXPECT_TRUE(cin_int(v));
  EXPECT_EQ(v, 9);
  EXPECT_TRUE(cell_shows(232, 384, '9'));
}

TEST_F(Console, ExtendedKeysAreIgnoredInLineInput) {
  backend.ext_key(75).ext_key(59).key('6').key(13);
  gotoxy(30, 25);
  int16_t v = 0;
  EXPECT_TRUE(cin_int(v));
  EXPECT_EQ(v, 6);
  EXPECT_TRUE(cell_shows(232, 384, '6'));
}

TEST_F(Console, RestOfTheLineWaitsForTheNextPrompt) {
  backend.type("2 3");
  int16_t a = 0, b = 0;
  gotoxy(30, 25);
  EXPECT_TRUE(cin_int(a));
  const int waits = backend.waits();
  EXPECT_TRUE(backend.script_done());
  gotoxy(30, 25);
  EXPECT_TRUE(cin_int(b));
  EXPECT_EQ(backend.waits(), waits);  // no waiting for the second
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
}

TEST_F(Console, ALetterFailsOnceThenTheNextPromptReads) {
  backend.type("x").type("4");
  int16_t v = 7;
  EXPECT_FALSE(cin_int(v));
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(cin_int(v));
  EXPECT_EQ(v, 4);
}

TEST_F(Console, EndOfInputFailsAtOnce) {
  backend.key('1');  // typed, but Enter never comes
  int16_t v = 7;
  EXPECT_FALSE(cin_int(v));
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(quit_requested());
  EXPECT_FALSE(cin_int(v));
  EXPECT_EQ(cin_word(), "");
}

TEST_F(Console, ResetDropsTypedAhead) {
  backend.type("2 3");
  int16_t v = 0;
  gotoxy(10, 10);
  EXPECT_TRUE(cin_int(v));
  console_reset();
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
  v = 9;
  EXPECT_FALSE(cin_int(v));  // the 3 is gone and the script has ended
  EXPECT_EQ(v, 9);
}

}  // namespace
}  // namespace platform
