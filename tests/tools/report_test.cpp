// The lab report: the page's account checked against its lesson, written
// sealed, read back whole, and the seal broken by any changed byte.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "tests/tools/tool_support.h"
#include "text/sha256.h"
#include "tools/lesson/report.h"
#include "tools/lesson/script.h"

namespace ecg::tool {
namespace {

// A lesson of two steps: a question in words, then two number questions.
const std::string& lesson_text() {
  static const std::string text = test::read_text(test::lesson_script("heights.txt"));
  return text;
}

Script lesson() {
  std::ostringstream err;
  auto s = parse_script(lesson_text(), "lesson", err);
  EXPECT_TRUE(s) << err.str();
  return s ? *s : Script{};
}

// The account of a student who did step 1 and had step 2 shown, answering
// 1,22 mV (right), 130 ms (wrong) and a text answer with a line break and
// a non-ASCII name.
std::string account(const std::string& second_answers =
                        R"([{"answer":"1,22 mV","revealed":false},{"answer":"130","revealed":false}])") {
  return R"({"lesson":{"id":"heights"},"student":{"name":"Zoë \"Z\" Smith","group":"B2"},)"
         R"("started":"2027-01-04T15:00:00.000Z","finished":"2027-01-04T15:20:00.000Z","made":"2027-01-04T15:21:00Z",)"
         R"("steps":[{"step":1,"done":true,"by":"student","at":"2027-01-04T15:05:00.000Z",)"
         R"("figures":{"words":[["Lead","II"]],"codes":{"leadz":2},"seeds":[7],"plots":{"trace":"<svg/>"}},)"
         R"("questions":[{"answer":"mV up,\nms across","revealed":false}]},)"
         R"({"step":2,"done":true,"by":"show me","at":"2027-01-04T15:20:00.000Z","figures":null,"questions":)" +
         second_answers + "}]}";
}

TEST(LabReport, AccountSealedAndReadBack) {
  const Script s = lesson();
  std::string error;
  const auto r = report_from_account(account(), s, lesson_text(), error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->lesson_sha256, text::sha256_hex(lesson_text()));
  EXPECT_EQ(r->lesson_title, "Heights");
  ASSERT_EQ(r->steps.size(), 2u);
  EXPECT_EQ(r->steps[1].questions[0].question, "How tall is the R wave? (in mV)");
  EXPECT_EQ(r->steps[1].questions[0].right, std::optional<bool>(true));
  EXPECT_EQ(r->steps[1].questions[1].right, std::optional<bool>(false));
  EXPECT_FALSE(r->steps[0].questions[0].right.has_value());
  // Only the figures a report keeps: the plots stay in the HTML.
  EXPECT_EQ(r->steps[0].figures, R"({"codes":{"leadz":2},"seeds":[7],"words":[["Lead","II"]]})");

  const std::string sealed = sealed_report(*r);
  EXPECT_EQ(sealed.back(), '\n');
  EXPECT_NE(sealed.find(R"("name":"Zoë \"Z\" Smith")"), std::string::npos) << sealed;
  const auto back = read_report(sealed, error);
  ASSERT_TRUE(back) << error;
  EXPECT_TRUE(back->seal_holds);
  EXPECT_EQ(back->name, r->name);
  EXPECT_EQ(back->finished, r->finished);
  EXPECT_EQ(back->steps[0].questions[0].answer, "mV up,\nms across");
  EXPECT_EQ(back->steps[1].by, "show me");
  EXPECT_EQ(back->steps[1].questions[1].right, std::optional<bool>(false));
  EXPECT_EQ(back->steps[0].figures, r->steps[0].figures);
  // Written again, the same bytes.
  EXPECT_EQ(sealed_report(*back), sealed);
}

TEST(LabReport, AnyChangedByteBreaksTheSeal) {
  std::string error;
  const auto r = report_from_account(account(), lesson(), lesson_text(), error);
  ASSERT_TRUE(r) << error;
  const std::string sealed = sealed_report(*r);
  // Every byte of the file, digits of the checksum included; a change that
  // leaves no report is refused, any other is read with its seal broken.
  for (std::size_t k = 0; k + 1 < sealed.size(); ++k) {
    std::string edited = sealed;
    edited[k] = edited[k] == '1' ? '2' : '1';
    const auto back = read_report(edited, error);
    if (back) {
      EXPECT_FALSE(back->seal_holds) << "byte " << k << " changed: " << edited;
    }
  }
  // A well-formed edit of an answer, as a student would make it.
  std::string edited = sealed;
  edited.replace(edited.find("1,22 mV"), 7, "1,20 mV");
  const auto back = read_report(edited, error);
  ASSERT_TRUE(back) << error;
  EXPECT_FALSE(back->seal_holds);
}

TEST(LabReport, AccountsThatAreNotOfTheLessonAreRefused) {
  const Script s = lesson();
  struct Case {
    std::string account;
    const char* error;
  };
  const std::string ok = account();
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string a = ok;
    a.replace(a.find(from), from.size(), to);
    return a;
  };
  const std::array<Case, 9> cases{{
      {"[]", "the account is not a JSON object"},
      {"{\"lesson\":", "the account is not a JSON object"},
      {with(R"({"id":"heights"})", "7"), "lesson is not an object"},
      {with(R"("group":"B2")", R"("group":2)"), "student.group is not a text"},
      {with(R"("started":"2027-01-04T15:00:00.000Z")", R"("started":"yesterday")"),
       "started is not a time such as 2027-01-04T15:26:25.000Z"},
      {with(R"("by":"student")", R"("by":"teacher")"), "steps[0].by is not \"student\" or \"show me\""},
      {account(R"([{"answer":"1.2","revealed":false}])"), "steps[1].questions has 1 entries; the step has 2 questions"},
      {with(R"(,"revealed":false}]},)", "}]},"), "steps[0].questions[0].revealed is not true or false"},
      {with(R"({"step":2,"done":true,"by":"show me","at":"2027-01-04T15:20:00.000Z","figures":null,"questions":[{"answer":"1,22 mV","revealed":false},{"answer":"130","revealed":false}]})",
            R"({"step":2,"done":false,"by":"show me","at":null,"figures":null,"questions":[]})"),
       "steps[1].by is not null for a step not done"},
  }};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(report_from_account(c.account, s, lesson_text(), error)) << c.account;
    EXPECT_EQ(error, c.error) << c.account;
  }
  // A lesson of other steps.
  std::ostringstream err;
  const auto other = parse_script("title One\nstep Only\nkey f\nexpect screen=\"main menu\"\n", "other", err);
  ASSERT_TRUE(other);
  std::string error;
  EXPECT_FALSE(report_from_account(ok, *other, "x", error));
  EXPECT_EQ(error, "steps has 2 entries; the lesson has 1 steps");
}

TEST(LabReport, ScoreCountsWhatTheStudentDidThemselves) {
  const Script s = lesson();
  struct Case {
    const char* second;  // step 2's questions
    bool by_student;     // step 2 done by the student rather than shown
    int score;
  };
  // Of 2 steps and 2 number questions: step 1 by the student always.
  const std::array<Case, 5> cases{{
      {R"([{"answer":"1,22 mV","revealed":false},{"answer":"130","revealed":false}])", false, 50},
      {R"([{"answer":"1,22 mV","revealed":false},{"answer":"95 ms","revealed":false}])", false, 75},
      {R"([{"answer":"1,22 mV","revealed":true},{"answer":"95 ms","revealed":false}])", false, 50},
      {R"([{"answer":"1,22 mV","revealed":false},{"answer":"95 ms","revealed":false}])", true, 100},
      {R"([{"answer":"","revealed":false},{"answer":"tall","revealed":false}])", true, 50},
  }};
  for (const Case& c : cases) {
    std::string a = account(c.second);
    if (c.by_student) a.replace(a.find("\"show me\""), 9, "\"student\"");
    std::string error;
    const auto r = report_from_account(a, s, lesson_text(), error);
    ASSERT_TRUE(r) << error;
    const ReportScore got = report_score(*r);
    EXPECT_EQ(got.score, c.score) << c.second << " by student " << c.by_student;
    EXPECT_TRUE(got.completed);
    EXPECT_EQ(got.numbers, 2);
  }
  std::string a = account();
  a.replace(a.find(R"("done":true,"by":"show me","at":"2027-01-04T15:20:00.000Z")"),
            std::string(R"("done":true,"by":"show me","at":"2027-01-04T15:20:00.000Z")").size(),
            R"("done":false,"by":null,"at":null)");
  std::string error;
  const auto r = report_from_account(a, s, lesson_text(), error);
  ASSERT_TRUE(r) << error;
  EXPECT_FALSE(report_score(*r).completed);
}

}  // namespace
}  // namespace ecg::tool
