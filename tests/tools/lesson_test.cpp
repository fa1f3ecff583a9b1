// Lesson files: the lesson lines parsed with the play commands (and every
// mistake in them named with its line), the state a lesson expects held
// against the program's, and the tool's lesson commands run as a teacher
// runs them: play stopping at an expect that does not hold, play --check,
// lesson check and lesson handout, whose PDF is read back with poppler.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/state_line.h"
#include "state/state.h"
#include "tests/support/support.h"
#include "tests/tools/tool_support.h"
#include "tests/tools/script_refusals.h"
#include "tools/lesson/lesson_text.h"
#include "tools/lesson/program_state.h"
#include "tools/lesson/script.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

using tool::Expected;
using tool::Field;
using tool::Op;
using tool::Script;

// A text that does not parse is reported as a failed expectation with the parser's message, and
// the test goes on with an empty Script. Callers that index into steps or commands therefore
// assert the size first. The name "s" passed here is the file name the parser puts before the line
// number in its messages.
Script parsed(const std::string& text) {
  std::ostringstream err;
  std::optional<Script> s = tool::parse_script(text, "s", err);
  EXPECT_TRUE(s.has_value()) << err.str();
  return s ? *s : Script{};
}

const char* const a_lesson =
    "title Power-line interference \xe2\x80\x94 25 Hz\n"  // an em dash: lesson text is UTF-8
    "needs ptb_mi.dat\n"
    "needs other_2.dat\n"
    "say Mains wiring couples into the leads.\n"
    "say   A second paragraph.  \n"
    "seed 1000\n"
    "step Choose the file\n"
    "say Press F.\n"
    "key f\n"
    "type ptb_mi.dat\n"
    "expect file=ptb_mi.dat screen=\"main menu\"\n"
    "ask Which file?\n"
    "answer ptb_mi.dat.\n"
    "answer The PTB record.\n"
    "# a comment with \xcf\x80 in it\n"
    "step Lead V4, then detect\n"
    "key n\n"
    "key l\n"
    "type 3\n"
    "expect leadz=3\n"
    "key d\n"
    "expect screen=\"qrs report\" leadz=3 rmax_val=1.04 rtime_val=-0.6\n"
    "snap qrs.png\n";

TEST(LessonFile, LinesMakeTheLesson) {
  const Script s = parsed(a_lesson);
  EXPECT_EQ(s.title, "Power-line interference \xe2\x80\x94 25 Hz");
  EXPECT_EQ(s.title_line, 1);
  ASSERT_EQ(s.needs.size(), 2u);
  EXPECT_EQ(s.needs[1].file, "other_2.dat");
  EXPECT_EQ(s.needs[1].line, 3);
  // A say line before the first step goes to the introduction, one after a step to that step. The
  // blanks around the second paragraph are gone, while those between its words stay.
  EXPECT_EQ(s.intro, (std::vector<std::string>{"Mains wiring couples into the leads.", "A second paragraph."}));
  ASSERT_TRUE(s.start_seed.has_value());

  ASSERT_EQ(s.steps.size(), 2u);
  const tool::Step& first = s.steps[0];
  EXPECT_EQ(first.line, 7);
  EXPECT_EQ(first.text, "Choose the file");
  EXPECT_EQ(first.paragraphs, std::vector<std::string>{"Press F."});
  ASSERT_EQ(first.questions.size(), 1u);
  EXPECT_EQ(first.questions[0].line, 12);
  EXPECT_EQ(first.questions[0].ask, "Which file?");
  EXPECT_EQ(first.questions[0].answer, (std::vector<std::string>{"ptb_mi.dat.", "The PTB record."}));
  // A step owns the half-open range [first, end) of the script's command list. Its key, type and
  // expect are commands 0, 1 and 2, so end is 3, which is also where the second step begins; the
  // last step ends at the size of the list.
  EXPECT_EQ(first.first, 0u);
  EXPECT_EQ(first.end, 3u);
  EXPECT_EQ(s.steps[1].first, 3u);
  EXPECT_EQ(s.steps[1].end, s.commands.size());

  // Every command knows its step; expect lines are commands of their own.
  struct Want {
    Op op;
    int step;
  };
  // The lines title, needs, seed, say, ask, answer and the comment give no entry here, so the 23
  // lines of text leave ten commands. A change to the keys, expects or snap of the lesson above
  // must be made here too, in the same order.
  const std::array<Want, 10> want{{{Op::key, 0},
                                   {Op::type, 0},
                                   {Op::expect, 0},
                                   {Op::key, 1},
                                   {Op::key, 1},
                                   {Op::type, 1},
                                   {Op::expect, 1},
                                   {Op::key, 1},
                                   {Op::expect, 1},
                                   {Op::snap, 1}}};
  // This has to stop the test when it fails: the loop indexes commands by the positions of want,
  // and a shorter list would be read past its end.
  ASSERT_EQ(s.commands.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(s.commands[k].op, want[k].op);
    EXPECT_EQ(s.commands[k].step, want[k].step);
  }

  // Command 8 is the second expect of step two: commands 0 to 2 belong to step one, 3 to 6 run
  // from key n to expect leadz=3, and 7 is key d.
  const std::vector<Expected>& e = s.commands[8].expected;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].field, Field::screen);
  EXPECT_EQ(e[0].text, "qrs report");
  EXPECT_EQ(e[1].whole, 3);
  EXPECT_EQ(e[2].field, Field::rmax_val);
  // A decimal is kept as an integer and the number of digits written after the point, so 1.04 is
  // 104 with 2 decimals and -0.6 is -6 with 1. That keeps the precision the teacher wrote, which
  // decides how closely the program's value is compared.
  EXPECT_EQ(e[2].whole, 104);
  EXPECT_EQ(e[2].decimals, 2);
  EXPECT_EQ(e[3].whole, -6);
  EXPECT_EQ(e[3].decimals, 1);

  // The step's goal: its expect lines together, the later value of a name
  // in place of the earlier.
  const std::vector<Expected> goal = tool::step_goal(s, s.steps[1]);
  // The step's two expect lines hold one and four pairs, five in all; leadz stands in both and is
  // merged, which leaves four. It keeps the place of its first mention, so it comes before screen
  // although the second line begins with screen.
  ASSERT_EQ(goal.size(), 4u);
  EXPECT_EQ(goal[0].field, Field::leadz);
  EXPECT_EQ(goal[1].field, Field::screen);
  EXPECT_TRUE(tool::lesson_problems(s).empty());
}

TEST(LessonFile, BadLinesNameTheLineAndTheFix) {
  // The array's size must follow the rows: one row too many does not compile, and one too few
  // leaves an empty entry at the end. Where a mistake spans two lines, the row shows which is
  // blamed: an ask without its answer is named by the ask's own line, even when a later key line
  // or the end of the text reveals it, while a repeated title or needs is named by the second one.
  const std::array<test::Refusal, 34> cases{{
      // Typos of a command are met with the command meant.
      {"kee f\n", "s:1: unknown command 'kee'; did you mean key?"},
      {"stpe Choose\n", "s:1: unknown command 'stpe'; did you mean step?"},
      {"Expect leadz=1\n", "s:1: unknown command 'Expect'; did you mean expect?"},
      {"jump 3\n", "s:1: unknown command 'jump'"},
      // expect
      {"expect\n", "s:1: expect takes NAME=VALUE pairs, such as leadz=3 screen=\"next menu\""},
      {"expect =3\n",
       "s:1: '=3': a name is needed before '=': expect takes NAME=VALUE pairs, such as leadz=3 screen=\"next menu\""},
      {"expect leadz\n",
       "s:1: 'leadz' lacks =VALUE: expect takes NAME=VALUE pairs, such as leadz=3 screen=\"next menu\""},
      {"expect leads=3\n", "s:1: unknown name 'leads' in expect; did you mean leadz?"},
      {"expect colour=3\n",
       "s:1: unknown name 'colour' in expect (one of leadz, ha, p3, tolead, rmax, rtime, rmax_val, rtime_val, t, "
       "screen, file, sim_leadz, sim_ha, sim_p3)"},
      {"expect leadz=V4\n", "s:1: leadz 'V4' must be a whole number from -32768 to 32767"},
      {"expect p3=40000\n", "s:1: p3 '40000' must be a whole number from -32768 to 32767"},
      {"expect rmax_val=1.2.3\n", "s:1: rmax_val '1.2.3' must be a number such as 1.04 (at most 15 digits)"},
      {"expect rtime_val=.5\n", "s:1: rtime_val '.5' must be a number such as 1.04 (at most 15 digits)"},
      {"expect screen=main\n",
       "s:1: screen 'main' is none of the program's screens (start, main menu, record selection, next menu, "
       "simulate, lead form, noise form, filter form, qrs report, exit)"},
      {"expect screen=\"next menu\n", "s:1: the quoted value of screen lacks its closing \""},
      {"expect file=\"a b\"c\n", "s:1: a blank must follow the quoted value of file"},
      {"expect leadz=1 leadz=2\n", "s:1: leadz twice in one expect"},
      // Questions and answers go in pairs, inside a step.
      {"step One\nanswer Yes.\n", "s:2: answer without ask: an answer follows the question it answers"},
      {"answer Yes.\n", "s:1: answer without ask: an answer follows the question it answers"},
      {"step One\nask Why?\nkey n\n", "s:2: ask without answer: an answer line follows the question it answers"},
      {"step One\nask Why?\n", "s:2: ask without answer: an answer line follows the question it answers"},
      {"ask Why?\nanswer Because.\n", "s:1: ask before the first step: a question belongs to a step"},
      // The lesson's own lines.
      {"title A\ntitle B\n", "s:2: a second title; the first is on line 1"},
      {"step One\ntitle A\n", "s:2: title must come before the first step"},
      {"title\n", "s:1: title takes the lesson's title"},
      {"needs class/ptb_mi.dat\n", "s:1: needs 'class/ptb_mi.dat': a file beside the lesson, named without a folder"},
      {"needs notes.txt\n", "s:1: needs 'notes.txt': a record file's name ends in .dat"},
      {"needs PTB.dat\n",
       "s:1: needs 'PTB.dat': a name of lower-case letters, digits, '.', '_' and '-', as the web page keeps it"},
      {"needs a.dat\nneeds a.dat\n", "s:2: needs 'a.dat' twice; the first is on line 1"},
      {"step One\nneeds a.dat\n", "s:2: needs must come before the first step"},
      {"step\n", "s:1: step takes what the step asks the student to do"},
      {"say\n", "s:1: say takes one paragraph of text"},
      // Only what the lesson says may be UTF-8, and then only well formed.
      {"say caf\xc3\n", "s:1: not UTF-8 text"},
      {"key \xc3\xa9\n", "s:1: a character that is not printable ASCII"},
  }};
  test::expect_refused(cases);
}

// ask number: a question answered with a number, held against the first
// number of its answer line within the tolerance; a question that only
// begins with the word stays a question in words.
TEST(LessonFile, NumberQuestionsHoldAnswersAgainstTheirAnswerLine) {
  // The expected number is read out of the prose of the answer line: "About 1.48 mV, the tallest
  // wave." gives 1.48, and "At -0.6 s." gives -0.6 with its sign.
  const Script s = parsed(
      "step Detect\n"
      "ask number mV 0.05 How tall is the R wave in lead V4?\n"
      "answer About 1.48 mV, the tallest wave.\n"
      "ask number of beats: how many?\n"
      "answer Eight.\n"
      "ask number s 0 When does it peak?\n"
      "answer At -0.6 s.\n");
  const auto& qs = s.steps.at(0).questions;
  ASSERT_EQ(qs.size(), 3u);
  EXPECT_TRUE(qs[0].number);
  EXPECT_EQ(qs[0].ask, "How tall is the R wave in lead V4?");
  EXPECT_EQ(qs[0].unit, "mV");
  // The tolerance is kept as it was written besides being used as a number; the JSON for the page
  // carries this text, "0.05", as a string.
  EXPECT_EQ(qs[0].tolerance_text, "0.05");
  EXPECT_DOUBLE_EQ(qs[0].expected, 1.48);
  // The line begins with "ask number" but is no number question, so the word number stays part of
  // what is asked and no unit is split off.
  EXPECT_FALSE(qs[1].number);
  EXPECT_EQ(qs[1].ask, "number of beats: how many?");
  EXPECT_DOUBLE_EQ(qs[2].expected, -0.6);
  // On paper a number question names its unit.
  EXPECT_EQ(tool::question_text(qs[0]), "How tall is the R wave in lead V4? (in mV)");
  // A question in words comes back unchanged; the unit in brackets is added for number questions.
  EXPECT_EQ(tool::question_text(qs[1]), "number of beats: how many?");

  struct Case {
    std::size_t question;
    const char* typed;
    // Three outcomes are kept apart: right, wrong, and not readable as a number. An empty optional
    // is therefore not the same as false, and a caller that tests only for a value would mistake a
    // wrong answer for a right one.
    std::optional<bool> right;  // nothing: not read as a number
  };
  // For question 0 the accepted span is 1.48 plus or minus 0.05. Both 1.53 and 1.43 lie on its
  // edge, and since neither difference is exact in binary the comparison has to leave room for
  // rounding. A comma reads as the point, so "1,5" is 1.5 and 0.02 away; 1.54 is 0.06 away and
  // wrong. The unit may follow in either case and without a blank, but another word such as volts
  // makes the text unreadable.
  const std::array<Case, 13> cases{{
      {0, "1.48", true},
      {0, " 1.53 mV ", true},  // at the edge of the tolerance
      {0, "1.43mv", true},
      {0, "1,5", true},        // a decimal comma
      {0, ".5", false},
      {0, "1.54", false},
      {0, "-1.48", false},
      {0, "1.48 volts", std::nullopt},
      {0, "about 1.5", std::nullopt},
      {0, "", std::nullopt},
      {0, "1.4.8", std::nullopt},
      {2, "-0.6", true},       // a tolerance of 0: exactly
      {2, "-0.61", false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(tool::number_answer_right(qs[c.question], c.typed), c.right);
  }

  // The JSON is the return value and the parsed lesson comes back through this argument. The text
  // has to be a whole lesson, with title, step, key and expect, because the same call also applies
  // the lesson rules and would otherwise reply with errors.
  Script json;
  const std::string reply = tool::parse_lesson_json(
      "title T\nstep S\nkey d\nexpect leadz=0\nask number mV 0.05 How tall?\nanswer 1.48 mV.\n", "l.txt", json);
  EXPECT_NE(reply.find("{\"ask\":\"How tall?\",\"answer\":[\"1.48 mV.\"],\"number\":{\"unit\":\"mV\",\"tolerance\":\"0.05\"}}"),
            std::string::npos)
      << reply;
}

TEST(LessonFile, BadNumberQuestionsNameTheFix) {
  struct Case {
    const char* text;
    const char* err;
  };
  // The usage text that ends three of the five messages is kept here once; the loop appends it
  // where it is needed.
  const char* const form = "ask number takes UNIT TOLERANCE QUESTION, such as ask number mV 0.05 How tall is the R wave?";
  const std::array<Case, 5> cases{{
      {"step S\nask number mV 0,05 How tall?\nanswer 1.48\n", "s:2: tolerance '0,05' must be a number of 0 or more, such as 0.05; "},
      {"step S\nask number mV -1 How tall?\nanswer 1.48\n", "s:2: tolerance '-1' must be a number of 0 or more, such as 0.05; "},
      {"step S\nask number mV 0.05\nanswer 1.48\n", "s:2: ask number lacks its question; "},
      {"step S\nask number mV 0.05 How tall?\nanswer Lead V4 is the tallest.\n",
       "s:3: the answer to ask number on line 2 gives no number to hold answers against: write it first, such as "
       "answer 1.48 mV, the tallest wave"},
      {"step S\nask number mV 0.05 How tall?\n", "s:2: ask without answer: an answer line follows the question it answers"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream err;
    EXPECT_FALSE(tool::parse_script(c.text, "s", err).has_value());
    std::string want = std::string("ecg-tool: ") + c.err;
    // An expected message that ends in a blank stands for one that goes on with the usage text;
    // the others are compared as they are. Dropping the blank at the end of a row would therefore
    // drop the usage text from what is expected.
    if (want.back() == ' ') want += form;
    EXPECT_EQ(err.str(), want + "\n");
  }
}

// Parsing and the lesson rules are separate steps. Every text here parses, since a plain script of
// keys is valid for play, and lesson_problems then says what it lacks as a lesson.
TEST(LessonFile, WhatKeepsAScriptFromBeingALesson) {
  struct Case {
    const char* text;
    // Each problem begins with its line number, and 0 stands for the lesson as a whole, as for a
    // missing title. The tool prints those without a number: "s.txt: no title" rather than
    // "s.txt:0:".
    std::vector<std::string> problems;
  };
  const std::array<Case, 7> cases{{
      // A lesson writes its pictures beside itself only.
      {"title T\nstep Press\nkey n\nsnap ../../x.png\nsnap /tmp/evil.png\nsnap .hidden.png\nexpect leadz=1\n",
       {"4: snap '../../x.png': a lesson's picture goes beside it, a plain file name such as shot.png",
        "5: snap '/tmp/evil.png': a lesson's picture goes beside it, a plain file name such as shot.png",
        "6: snap '.hidden.png': a lesson's picture goes beside it, a plain file name such as shot.png"}},
      {"title T\nstep Press\nkey n\nsnap shot.png\nexpect leadz=1\n", {}},
      // A plain script is no lesson: its pictures go where it says.
      {"key n\nsnap out/shot.png\n",
       {"0: no title: a lesson names itself with a line title TEXT",
        "0: no step: a lesson is a list of steps, each a line step TEXT",
        "1: input before the first step: what the student does belongs to a step"}},
      {"key n\n",
       {"0: no title: a lesson names itself with a line title TEXT",
        "0: no step: a lesson is a list of steps, each a line step TEXT",
        "1: input before the first step: what the student does belongs to a step"}},
      {"title T\nstep Read\nsay Just read.\nexpect leadz=1\n",
       {"2: the step asks nothing of the student: give its keys (key, type, move, click)"}},
      {"title T\nstep Press\nkey n\nsnap a.png\n", {"2: the step has no expect: nothing would tell when it is done"}},
      {"title T\nnomouse\nseed 3\nallow messages\nstep Press\nkey n\nexpect screen=\"next menu\"\n", {}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole vector is compared, so the order of the problems counts as well, and a lesson
    // without problems must give an empty list.
    EXPECT_EQ(tool::lesson_problems(parsed(c.text)), c.problems);
  }
}

// The program's value is compared at the number of decimals the lesson wrote. With 0.624 held,
// 0.62 is met and 0.63 is not; 0.6240 asks for one digit more and is met too. Without decimals,
// 1.04 meets rmax_val=1.
TEST(LessonFile, ExpectHoldsAtTheDecimalsWritten) {
  tool::ProgramState st;
  st.leadz = 3;
  st.rmax_val = 1.04;
  st.rtime_val = 0.624;
  st.screen = "next menu";
  st.file = "ptb_mi.dat";
  struct Case {
    const char* expect;
    const char* unmet;  // "" when it holds
  };
  // The message lists just the pairs that do not hold: in the row with three names, file is met
  // and left out on both sides. The program's own value is shown in full, 0.624 against an
  // expected 0.63, so the teacher can see what to write.
  const std::array<Case, 9> cases{{
      {"leadz=3", ""},
      {"leadz=2", "expected leadz=2, the program has leadz=3"},
      {"rtime_val=0.624", ""},
      {"rtime_val=0.62", ""},  // 0.624 rounds to 0.62
      {"rtime_val=0.6240", ""},
      {"rtime_val=0.63", "expected rtime_val=0.63, the program has rtime_val=0.624"},
      {"rmax_val=1", ""},
      {"screen=\"qrs report\" file=ptb_mi.dat leadz=4",
       "expected screen=\"qrs report\" leadz=4, the program has screen=\"next menu\" leadz=3"},
      {"file=\"\"", "expected file=\"\", the program has file=ptb_mi.dat"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    const Script s = parsed(std::string("expect ") + c.expect + "\n");
    // When the parser refuses the line, parsed() returns a script without commands, and reading
    // commands[0] would be out of range.
    ASSERT_EQ(s.commands.size(), 1u);
    EXPECT_EQ(tool::unmet(s.commands[0].expected, st), c.unmet);
  }
}

// What the web page gets: the lesson as JSON, every input as it queues it
// (named keys by their KeyboardEvent.code), or every problem with its line.
TEST(LessonFile, AsJsonForTheWebPage) {
  // Within this test the name hides the helper parsed() above, so the helper cannot be called
  // here.
  Script parsed;
  const std::string json = tool::parse_lesson_json(
      "title A \"quoted\" title\n"
      "needs a.dat\n"
      "say Intro \xcf\x80.\n"
      "step Keys\n"
      "say Press them.\n"
      "key f\nkey enter\nkey F1\nkey space\nkey esc\ntype 3\nmove 10 20\nclick\nclick 5 6\ndown\nup\npasses 2\n"
      "expect leadz=3\n"
      "ask Why?\nanswer Because.\nanswer Twice.\n",
      "l.txt", parsed);
  // A letter and the space bar are sent as text, the named keys as a code under dom. The passes
  // line is in the input list but not in the keys sentence meant for the reader, and the expect
  // line appears nowhere in the reply. A lesson without a seed line gives null.
  EXPECT_EQ(json,
            "{\"ok\":true,\"lesson\":{\"title\":\"A \\\"quoted\\\" title\",\"intro\":[\"Intro \xcf\x80.\"],"
            "\"needs\":[\"a.dat\"],\"seed\":null,\"steps\":[{\"line\":4,\"text\":\"Keys\","
            "\"paragraphs\":[\"Press them.\"],"
            "\"keys\":\"F, Enter, F1, Space, Esc, type 3 and Enter, point at (10, 20), click, click at (5, 6), "
            "press the button, release it\","
            "\"questions\":[{\"ask\":\"Why?\",\"answer\":[\"Because.\",\"Twice.\"]}],"
            "\"input\":[{\"op\":\"key\",\"text\":\"f\"},{\"op\":\"key\",\"dom\":\"Enter\"},"
            "{\"op\":\"key\",\"dom\":\"F1\"},{\"op\":\"key\",\"text\":\" \"},{\"op\":\"key\",\"dom\":\"Escape\"},"
            "{\"op\":\"type\",\"text\":\"3\"},{\"op\":\"move\",\"x\":10,\"y\":20},{\"op\":\"click\"},"
            "{\"op\":\"click\",\"x\":5,\"y\":6},{\"op\":\"down\"},{\"op\":\"up\"},{\"op\":\"passes\",\"n\":2}]}]}}");
  EXPECT_EQ(parsed.steps.size(), 1u);

  // One Script serves both refusals, the first from the parser and the second from the lesson
  // rules. The second text does parse, with one step, and yet none must stay empty at the end: the
  // argument is filled only when the reply says ok.
  Script none;
  EXPECT_EQ(tool::parse_lesson_json("kee f\n", "l.txt", none),
            "{\"ok\":false,\"errors\":[\"l.txt:1: unknown command 'kee'; did you mean key?\"]}");
  EXPECT_EQ(tool::parse_lesson_json("title T\nstep S\nkey n\n", "l.txt", none),
            "{\"ok\":false,\"errors\":[\"l.txt:2: the step has no expect: nothing would tell when it is done\"]}");
  EXPECT_TRUE(none.steps.empty());
}

// A lesson on class.dat (tool_support.h): lead II of its last record peaks
// at 74 units (1.48 mV) at sample 100 (0.8 s).
const char* const class_lesson =
    "title A lesson on class.dat\n"
    "needs class.dat\n"
    "seed 1000\n"
    "step Choose the file\n"
    "key f\n"
    "type class.dat\n"
    "expect file=class.dat\n"
    "step Noise and simulate\n"
    "key n\n"
    "key n\n"
    "type 1\n"
    "key s\n"
    "expect ha=1 sim_ha=1\n"
    "snap sim.png\n"
    "ask What is the noise?\n"
    "answer Power-line interference at 25 Hz.\n"
    "step Detect\n"
    "key d\n"
    "expect screen=\"qrs report\" rmax_val=1.48 rtime_val=0.8\n"
    "snap report.png\n";

// Binary mode keeps the bytes and line ends as given. The stream is a temporary that closes at the
// end of the statement, so the text is on disk before the tool is run on it. An existing file of
// that name is replaced, which lets a loop write the same name for case after case.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The page's lesson module reads the state line the program wrote: every
// field comes back as the program holds it (texts with JSON's escapes
// included), and a line that is no such object is refused with where.
TEST(LessonState, TheStateLineReadsBackAsTheProgramsState) {
  // The rows are chosen for what is hard to write and read back: doubles that are not exact in
  // binary, such as 47 * 0.02, a small negative one that is usually written with an exponent,
  // negative integers, and file names with a quote, a backslash, a tab, a control character and
  // UTF-8.
  const struct {
    int16_t leadz, p3, rmax, sim_p3;
    double rmax_val, rtime_val;
    const char* screen;
    const char* file;
  } cases[] = {
      {1, 0, 0, -1, 0.0, 0.0, "start", ""},
      {3, 2, 47, 2, 47 * 0.02, 0.624, "qrs report", "a \"b\"\\c.dat"},
      {4, 4, -300, 4, -1e-7, 123456.789, "next menu", "tab\there\x01\xc3\xa9.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The program's state lives in globals, so every row starts from the reset values and then
    // sets the fields it cares about. A field added to the table must be assigned here as well, or
    // its column has no effect.
    reset_state();
    leadz = c.leadz;
    p3 = c.p3;
    rmax = c.rmax;
    sim_p3 = c.sim_p3;
    rmax_val = c.rmax_val;
    rtime_val = c.rtime_val;
    chosen_file = c.file;
    set_current_screen(c.screen);
    const std::string line = state_line();
    std::string why;
    const std::optional<tool::ProgramState> read = tool::state_from_line(line, &why);
    ASSERT_TRUE(read.has_value()) << line << ": " << why;
    // The same globals are read by two routes: written as text by state_line() and parsed back,
    // and copied directly. Comparing the two field by field shows a name that one route knows and
    // the other does not carry.
    const tool::ProgramState held = tool::current_state();
    for (const std::string& name : tool::field_names()) {
      // The result is used without a test for empty because the name comes from field_names()
      // itself.
      const tool::Field f = *tool::field_named(name);
      EXPECT_EQ(tool::field_text(f, *read), tool::field_text(f, held)) << name << " in " << line;
    }
    EXPECT_EQ(read->file, c.file);
    // The doubles must be equal to the last bit, not merely close, so the state line has to write
    // enough digits for the same double to be read again; 17 significant digits are enough for any
    // double.
    EXPECT_EQ(read->rmax_val, c.rmax_val);
  }
  // The globals outlive this test, so they are put back for whichever test runs next in the same
  // process. The screen is set by its own call.
  reset_state();
  set_current_screen("start");

  // Fields left out or null keep their first values; names it does not know are skipped.
  const std::optional<tool::ProgramState> partial =
      tool::state_from_line(R"( { "p3" : 3, "later":[1], "rmax_val":null, "screen":"file \u00e9\ud83d\ude00" } )");
  // The array stands under a name the reader does not know, and the line is refused all the same:
  // skipping a name still requires that its value is a string, a number or null. The same line
  // with "x" in place of the array is read.
  ASSERT_FALSE(partial.has_value());  // an array is no value of the state line
  const std::optional<tool::ProgramState> some =
      tool::state_from_line(R"( { "p3" : 3, "later":"x", "rmax_val":null, "screen":"file \u00e9\ud83d\ude00" } )");
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(some->p3, 3);
  // The default is taken from a newly made ProgramState rather than written as a number, so the
  // check follows the struct when its first value changes.
  EXPECT_EQ(some->leadz, tool::ProgramState{}.leadz);
  EXPECT_EQ(some->rmax_val, 0.0);
  EXPECT_EQ(some->screen, "file \xc3\xa9\xf0\x9f\x98\x80");

  // In order: nothing at all, no object, no closing brace, no colon, a comma before the brace, a
  // raw control character in a string, an unknown escape, text after the object, and a number that
  // runs on into a minus sign.
  for (const char* bad : {"", "leadz=1", "{\"leadz\":1", "{\"leadz\" 1}", "{\"leadz\":1,}", "{\"file\":\"a\x01\"}",
                          "{\"file\":\"\\q\"}", "{\"leadz\":1} x", "{\"leadz\":1-}"}) {
    // Declared inside the loop so that a message left by the line before cannot pass for this
    // one's.
    std::string why;
    EXPECT_FALSE(tool::state_from_line(bad, &why).has_value()) << bad;
    EXPECT_NE(why, "") << bad;
  }
}

TEST(LessonPlay, AnExpectThatFailsStopsTheLessonThere) {
  test::TempDir dir;
  test::write_lesson_file("class.dat", 2);
  write_text("good.txt", class_lesson);
  const test::ToolRun good = test::run_tool({"play", "good.txt"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "");
  EXPECT_TRUE(fs::exists("sim.png"));
  EXPECT_TRUE(fs::exists("report.png"));

  // The pictures of the good run have to go first, or their absence after the failing run could
  // not be checked.
  fs::remove("sim.png");
  fs::remove("report.png");
  std::string wrong = class_lesson;
  wrong.replace(wrong.find("ha=1 sim_ha=1"), 13, "ha=1 sim_ha=2 leadz=3");
  write_text("wrong.txt", wrong);
  const test::ToolRun bad = test::run_tool({"play", "wrong.txt"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "ecg-tool: wrong.txt:13: expected sim_ha=2 leadz=3, the program has sim_ha=1 leadz=1\n");
  EXPECT_EQ(bad.out, "");
  EXPECT_FALSE(fs::exists("sim.png"));  // nothing after the line runs

  // A record file the lesson needs must be in the program's folder.
  fs::create_directory("empty");
  // The lesson is read from the current folder while the program runs in the empty one. The needs
  // line is checked there, and the class.dat lying beside the lesson does not satisfy it.
  const test::ToolRun missing = test::run_tool({"play", "good.txt", "--dir", "empty"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "ecg-tool: good.txt:2: needs class.dat, which is not in empty; copy it there from beside the lesson, "
            "or run ecg-tool lesson check, which does\n");
}

// `file` is the last choice that became default.dat; the sim_ fields are the
// codes of the last Simulate, as the run leaves them.
TEST(LessonPlay, TheStateNamesTheChosenFileAndTheLastSimulate) {
  test::TempDir dir;
  test::write_lesson_file("class.dat", 2);
  // With "-" the script comes from the second argument, as standard input. The sim_ fields are -1
  // until the first Simulate. The name klass.dat is not a file here, so the choice stays
  // class.dat. Before key s the script sees p3=4 with sim_p3=-1; the run leaves both at 2, and the
  // later change to leadz=1 does not touch sim_leadz=3.
  const test::ToolRun run = test::run_tool({"play", "-"},
                                           "allow messages\n"
                                           "expect file=\"\" sim_leadz=-1 sim_ha=-1 sim_p3=-1\n"
                                           "key f\ntype class.dat\nexpect file=class.dat\n"
                                           "key f\ntype klass.dat\nkey x\nexpect file=class.dat\n"
                                           "key n\nkey l\ntype 3\nkey n\ntype 3\nkey f\ntype 4\n"
                                           "expect p3=4 sim_p3=-1\n"
                                           "key s\nexpect sim_leadz=3 sim_ha=3 sim_p3=2 p3=2 screen=\"next menu\"\n"
                                           "key l\ntype 1\nexpect leadz=1 sim_leadz=3\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(LessonPlay, CheckWritesNothingAndHoldsTheLessonToItsRules) {
  test::TempDir dir;
  test::write_lesson_file("class.dat", 2);
  write_text("good.txt", class_lesson);
  const test::ToolRun ok = test::run_tool({"play", "--check", "good.txt"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  // The counts follow class_lesson: three step lines, three expect lines, one ask. The words take
  // the singular at 1 and the plural otherwise, 0 included, as the cases below show.
  EXPECT_EQ(ok.out, "good.txt: ok, 3 steps, 3 expects held, 1 question\n");
  EXPECT_FALSE(fs::exists("sim.png"));

  struct Case {
    std::string lesson;
    // The status tells the kinds of failure apart: 1 when the text breaks the lesson rules, before
    // the program is run, and 2 when the run itself goes wrong. A note on standard error leaves
    // the status at 0.
    int status;
    const char* err;
    const char* out;
  };
  const std::array<Case, 4> cases{{
      // A plain script is no lesson.
      {"key f\ntype class.dat\n", 1,
       "ecg-tool: s.txt: no title: a lesson names itself with a line title TEXT\n"
       "ecg-tool: s.txt: no step: a lesson is a list of steps, each a line step TEXT\n"
       "ecg-tool: s.txt:1: input before the first step: what the student does belongs to a step\n",
       ""},
      // A goal that holds before the step's keys is named, not refused: the
      // page waits for the student's own input.
      {"title T\nstep Lead II\nkey n\nkey l\ntype 1\nexpect leadz=1\n", 0,
       "ecg-tool: note: s.txt:2: the step's expect already holds when the step begins: the page marks it done at "
       "the student's first input\n",
       "s.txt: ok, 1 step, 1 expect held, 0 questions\n"},
      // A teacher's natural first step: choose a file, back at the main menu.
      {"title T\nneeds class.dat\nstep Choose the file\nkey f\ntype class.dat\nexpect screen=\"main menu\"\n", 0,
       "ecg-tool: note: s.txt:3: the step's expect already holds when the step begins: the page marks it done at "
       "the student's first input\n",
       "s.txt: ok, 1 step, 1 expect held, 0 questions\n"},
      // The page keeps the program running.
      {"title T\nstep Next\nkey n\nexpect screen=\"next menu\"\nkey m\nkey e\n", 2,
       "ecg-tool: s.txt:6: the program ended (Exit) here; a lesson leaves it running, as the web page does\n", ""},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lesson);
    write_text("s.txt", c.lesson);
    const test::ToolRun run = test::run_tool({"play", "--check", "s.txt"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(LessonCheck, ALessonWritesAndReadsOnlyBesideItself) {
  test::TempDir dir;
  fs::create_directory("class");
  fs::create_directory("elsewhere");
  // The real file lies outside the lesson's folder. The link to it is made with an absolute
  // target, since a relative one would be resolved from the folder that holds the link.
  test::write_lesson_file("elsewhere/class.dat", 2);
  // A record file that is a link out of the lesson's folder.
  fs::create_symlink(fs::current_path() / "elsewhere" / "class.dat", "class/class.dat");
  write_text("class/lesson.txt", class_lesson);
  const test::ToolRun linked = test::run_tool({"lesson", "check", "class/lesson.txt"});
  EXPECT_EQ(linked.status, 2);
  EXPECT_EQ(linked.out, "class/lesson.txt: FAILED\n");
  // The search text stops at the bracket because what follows it depends on the temporary folder
  // of this run.
  EXPECT_NE(linked.err.find("class/lesson.txt:2: needs class.dat, which is a symbolic link ("), std::string::npos)
      << linked.err;
  // A picture outside the folder: the lesson is refused before it runs, by
  // check and by play, and nothing is written.
  fs::remove("class/class.dat");
  // An ordinary file now stands where the link was, so the refusals that follow can come only from
  // the added snap line.
  test::write_lesson_file("class/class.dat", 2);
  const std::string evil = (fs::current_path() / "elsewhere" / "evil.png").string();
  // The snap is added at the very end, after commands that would run without trouble. A refusal
  // that came only when the line was reached would show as a run failure with status 2, not the 1
  // expected below.
  write_text("class/snap.txt", std::string(class_lesson) + "snap " + evil + "\n");
  const test::ToolRun check = test::run_tool({"lesson", "check", "class/snap.txt"});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_NE(check.err.find("snap '" + evil + "': a lesson's picture goes beside it"), std::string::npos) << check.err;
  // Without --check, play does not hold a script to all lesson rules, but this text has a title
  // and steps, and its picture's place is checked before the first command runs.
  const test::ToolRun play = test::run_tool({"play", "class/snap.txt", "--dir", "class"});
  EXPECT_EQ(play.status, 1);
  EXPECT_NE(play.err.find("a lesson's picture goes beside it"), std::string::npos) << play.err;
  EXPECT_FALSE(fs::exists(evil));
}

TEST(LessonCheck, EachLessonInAFreshFolderOneLineEach) {
  test::TempDir dir;
  fs::create_directory("good");
  fs::create_directory("bare");
  test::write_lesson_file("good/class.dat", 2);
  write_text("good/lesson.txt", class_lesson);
  // The same lesson without its record file beside it.
  write_text("bare/lesson.txt", class_lesson);
  // A record file where the program runs is not the lesson's: it is not used.
  test::write_lesson_file("class.dat", 2);

  // The first lesson passes and the second fails: both get their line on standard output, and the
  // status is that of the failure. The reason goes to standard error alone, so standard output
  // stays one line per lesson.
  const test::ToolRun run = test::run_tool({"lesson", "check", "good/lesson.txt", "bare/lesson.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "good/lesson.txt: ok, 3 steps, 3 expects held, 1 question\nbare/lesson.txt: FAILED\n");
  // The message gives the full path where the record file was looked for, so the expected text is
  // built from the current folder at run time.
  const std::string bare = (fs::current_path() / "bare" / "class.dat").string();
  EXPECT_EQ(run.err,
            "ecg-tool: bare/lesson.txt:2: needs class.dat, which is not beside the lesson (" + bare + ")\n");
  // Nothing is left where it ran, nor beside the lessons.
  EXPECT_FALSE(fs::exists("default.dat"));
  // Choosing a file makes a default.dat where the program runs. Its absence both here and beside
  // the lesson shows that the run took place in a folder of its own.
  EXPECT_FALSE(fs::exists("good/default.dat"));
  EXPECT_FALSE(fs::exists("sim.png"));

  // The good lesson alone gives 0, which ties the status 2 above to the lesson without its record
  // file.
  const test::ToolRun one = test::run_tool({"lesson", "check", "good/lesson.txt"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(test::run_tool({"lesson", "check"}).status, 1);
  const test::ToolRun typo = test::run_tool({"lesson", "chek", "good/lesson.txt"});
  EXPECT_EQ(typo.status, 1);
  EXPECT_EQ(typo.err, "ecg-tool: lesson: chek: unknown subcommand; did you mean check?\n");
  for (const char* sub : {"check", "handout"}) {
    const test::ToolRun help = test::run_tool({"lesson", sub, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(std::string("Usage: ecg-tool lesson ") + sub), std::string::npos) << help.out;
  }
}

using test::pdf_words;

// Runs of blanks and line ends become one blank, and those at the ends go. A sentence that the
// page breaks over several lines can then be found as one string.
std::string words_of(const std::string& s) {
  std::string out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The number is read from the line "Pages:" that pdfinfo prints; 6 is the length of that label,
// and stoi skips the blanks after it. When pdfinfo fails or prints no such line the result is 0,
// which a caller has to treat as a failure.
int pages_of(const std::string& pdf) {
  const test::ToolRun info = test::run_program("pdfinfo", {pdf});
  const std::size_t at = info.out.find("Pages:");
  return at == std::string::npos ? 0 : std::stoi(info.out.substr(at + 6));
}

// The handouts of the shipped lessons: rendered by poppler, every step's
// text and (unless --no-answers) every answer in the text, and one picture
// per snap line.
TEST(LessonHandout, HoldsEveryStepAndAnswerOfTheShippedLessons) {
  const fs::path lessons = fs::path(ECG_TEST_DATA).parent_path().parent_path() / "lessons";
  for (const char* name : {"1-grid", "3-power-line", "6-qrs-detection"}) {
    SCOPED_TRACE(name);
    // A new folder for every lesson, so the PDFs and page pictures of one cannot satisfy the
    // checks of the next.
    test::TempDir dir;
    const std::string lesson = (lessons / name / "lesson.txt").string();
    const test::ToolRun made = test::run_tool({"lesson", "handout", lesson, "-o", "handout.pdf"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "");
    const test::ToolRun ppm = test::run_program("pdftoppm", {"-r", "40", "-png", "handout.pdf", "page"});
    ASSERT_EQ(ppm.status, 0) << ppm.err;
    // pdftoppm pads the page number to the width of the last one, so this name is right for a
    // handout of up to nine pages; with ten the first would be page-01.png.
    EXPECT_TRUE(fs::exists("page-1.png"));

    // What the PDF must hold is taken from the lesson file itself, so the shipped lessons can be
    // reworded without a change here.
    const Script s = parsed(test::read_text(lesson));
    const std::string words = pdf_words("handout.pdf");
    EXPECT_NE(words.find(words_of(s.title)), std::string::npos);
    std::size_t snaps = 0;
    // The comparison counts as 1 or 0, so the sum is the number of snap lines.
    for (const tool::Command& c : s.commands) snaps += c.op == Op::snap;
    for (const tool::Step& st : s.steps) {
      EXPECT_NE(words.find(words_of(st.text)), std::string::npos) << st.text;
      for (const std::string& p : st.paragraphs) EXPECT_NE(words.find(words_of(p)), std::string::npos) << p;
      for (const tool::Question& q : st.questions) {
        EXPECT_NE(words.find(words_of(q.ask)), std::string::npos) << q.ask;
        for (const std::string& a : q.answer) EXPECT_NE(words.find(words_of(a)), std::string::npos) << a;
      }
    }
    const test::ToolRun images = test::run_program("pdfimages", {"-list", "handout.pdf"});
    ASSERT_EQ(images.status, 0) << images.err;
    // A heading of two lines, then a line per picture.
    std::size_t lines = 0;
    // pdfimages lists a transparency mask as an image of its own, so the count also requires that
    // the pictures are stored without one. A lesson with three snaps must give five lines.
    for (char c : images.out) lines += c == '\n';
    EXPECT_EQ(lines, snaps + 2) << images.out;

    const test::ToolRun bare = test::run_tool({"lesson", "handout", lesson, "-o", "students.pdf", "--no-answers"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    const std::string student_words = pdf_words("students.pdf");
    EXPECT_EQ(student_words.find("For the teacher"), std::string::npos);
    for (const tool::Step& st : s.steps) {
      EXPECT_NE(student_words.find(words_of(st.text)), std::string::npos) << st.text;
      // For the students' copy just the answers are looked up, and they must be absent from the
      // whole text. An answer worded exactly like part of a step or a question would fail here
      // even though it was left out.
      for (const tool::Question& q : st.questions)
        for (const std::string& a : q.answer) EXPECT_EQ(student_words.find(words_of(a)), std::string::npos) << a;
    }
    // The answers take one page at the end in these lessons. Longer answers that run to a second
    // page would break this equation without anything being wrong in the text.
    EXPECT_EQ(pages_of("students.pdf") + 1, pages_of("handout.pdf"));
  }
}

// A word longer than the text is wide (an address) is broken to fit the
// page, every piece of it there in order.
TEST(LessonHandout, ALongWordIsBrokenWithinThePage) {
  test::TempDir dir;
  test::write_lesson_file("class.dat", 2);
  std::string url = "https://physionet.org/content/mitdb/1.0.0/";
  while (url.size() < 135) url += "x0123456789/";
  // The start of the address has 42 characters and each round adds 12, so the loop stops after
  // eight rounds at 138; the cut makes it exactly 135, a length the collecting loop below relies
  // on through url.size().
  url.resize(135);
  std::string lesson = class_lesson;
  // 21 is the length of the step line with its line end, so the new paragraph becomes the first
  // line inside that step and not part of the introduction.
  lesson.insert(lesson.find("step Choose the file\n") + 21, "say Read " + url + " first.\n");
  write_text("url.txt", lesson);
  const test::ToolRun run = test::run_tool({"lesson", "handout", "url.txt", "-o", "h.pdf"});
  ASSERT_EQ(run.status, 0) << run.err;
  // With -bbox, pdftotext prints the page size and the box of each word as tags rather than plain
  // text; the last argument sends that to standard output.
  const test::ToolRun boxes = test::run_program("pdftotext", {"-bbox", "h.pdf", "-"});
  ASSERT_EQ(boxes.status, 0) << boxes.err;
  // <page width="841.89" ...> and <word xMin=".." yMin=".." xMax="..." ...>WORD</word>
  const auto attr = [](const std::string& tag, const std::string& name) {
    const std::size_t at = tag.find(name + "=\"");
    // The 2 steps over the equals sign and the opening quote, and stod stops by itself at the
    // closing one. A tag without the attribute gives -1, which as a right edge would pass, while
    // as a page width it is caught by the check after the loop.
    return at == std::string::npos ? -1.0 : std::stod(tag.substr(at + name.size() + 2));
  };
  double page_w = 0;
  std::string joined;
  for (std::size_t at = 0; (at = boxes.out.find('<', at)) != std::string::npos; ++at) {
    const std::string tag = boxes.out.substr(at, boxes.out.find('>', at) - at);
    // A page's tag comes before those of its words, so the width in hand is that of the page the
    // word stands on.
    if (tag.rfind("<page ", 0) == 0) page_w = attr(tag, "width");
    if (tag.rfind("<word ", 0) != 0) continue;
    const std::size_t text_at = boxes.out.find('>', at) + 1;
    const std::string word = boxes.out.substr(text_at, boxes.out.find('<', text_at) - text_at);
    EXPECT_LE(attr(tag, "xMax"), page_w) << word;
    // Collecting starts at the piece that holds the host name and goes on until as many characters
    // as the address has are together. It depends on the pieces following each other in the
    // output: a foreign word between two of them would be joined in and show as a difference.
    if (word.find("physionet") != std::string::npos || (!joined.empty() && joined.size() < url.size())) joined += word;
  }
  ASSERT_GT(page_w, 0);
  // The last piece may bring characters beyond the address, hence the cut to its length. If pieces
  // are missing, substr gives the shorter text and the comparison fails.
  EXPECT_EQ(joined.substr(0, url.size()), url) << "the pieces, in order";
}

TEST(LessonHandout, ALessonThatFailsWritesNothing) {
  test::TempDir dir;
  test::write_lesson_file("class.dat", 2);
  std::string wrong = class_lesson;
  wrong.replace(wrong.find("rmax_val=1.48"), 13, "rmax_val=1.50");
  write_text("wrong.txt", wrong);
  const test::ToolRun run = test::run_tool({"lesson", "handout", "wrong.txt", "-o", "h.pdf"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "ecg-tool: wrong.txt:19: expected rmax_val=1.50, the program has rmax_val=1.48\n");
  EXPECT_FALSE(fs::exists("h.pdf"));

  write_text("good.txt", class_lesson);
  const test::ToolRun name = test::run_tool({"lesson", "handout", "good.txt", "-o", "h.png"});
  EXPECT_EQ(name.status, 1);
  EXPECT_EQ(name.err, "ecg-tool: -o 'h.png': must end in .pdf\n");
  // This output name is the very record file the lesson needs. Refusing it leaves the file in
  // place, and the successful run below still depends on it.
  const test::ToolRun over = test::run_tool({"lesson", "handout", "good.txt", "-o", "class.dat"});
  EXPECT_EQ(over.status, 1);
  EXPECT_FALSE(fs::exists("h.pdf"));
  const test::ToolRun ok = test::run_tool({"lesson", "handout", "good.txt", "-o", "h.pdf"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  // Every page counts the pages.
  const int pages = pages_of("h.pdf");
  // At least two pages are needed for the numbering to mean anything. It also stops the test when
  // pages_of() found no count, since with 0 the loop below would check nothing.
  ASSERT_GE(pages, 2);
  const std::string words = pdf_words("h.pdf");
  for (int k = 1; k <= pages; ++k)
    EXPECT_NE(words.find("page " + std::to_string(k) + " of " + std::to_string(pages)), std::string::npos) << k;
}

// A lesson that play runs is never refused by handout, even one whose first
// expect already holds at the start (the page waits for the student).
TEST(LessonHandout, AStepWhoseExpectHoldsAtTheStartIsDrawn) {
  test::TempDir dir;
  test::write_lesson_file("class.dat", 2);
  write_text("first.txt",
             "title T\nneeds class.dat\nstep Choose the file\nsay Press F and type class.dat.\nkey f\n"
             "type class.dat\nexpect screen=\"main menu\"\nsnap f.png\nask Which file?\n"
             "answer class.dat\n");
  const test::ToolRun run = test::run_tool({"lesson", "handout", "first.txt", "-o", "h.pdf"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Here standard error must be empty as well: the note that play --check prints for such a step
  // is not given when a handout is made.
  EXPECT_EQ(run.err, "");
  EXPECT_NE(pdf_words("h.pdf").find("Choose the file"), std::string::npos);
}

}  // namespace
}  // namespace ecg
