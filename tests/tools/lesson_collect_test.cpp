// `lesson collect` over a class's reports, made by the writer the page's
// module uses: one row a report with its answers marked; reports of another
// lesson, edited or malformed ones named with status 2 and the others still
// collected; nothing written when none is of the lesson.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"
#include "tools/lesson/report.h"
#include "tools/lesson/script.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

// Two steps: a question in words, then two number questions.
const std::string& lesson_text() {
  // Read once, on the first call, and shared by the tests. Reports are made from this same string
  // that is written out as lesson.txt, so the two agree byte for byte unless a test alters one of
  // them.
  static const std::string text = test::read_text(test::lesson_script("heights.txt"));
  return text;
}

// The stream is a temporary, so the file is flushed and closed at the end of the statement, before
// a tool run reads it. Binary mode keeps the line ends and the picture bytes exactly as given.
void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A report of `text`'s lesson by `name`, step 2 done by `by`, answering
// `grid`, `height` (perhaps revealed first) and a width of 95 ms.
std::string report(const std::string& text, const std::string& name, const std::string& by, const std::string& grid,
                   const std::string& height, bool revealed = false) {
  std::ostringstream err;
  const auto lesson = tool::parse_script(text, "lesson", err);
  EXPECT_TRUE(lesson) << err.str();
  // The account is joined as raw JSON with nothing escaped, so `name`, `grid` and `height` must
  // already be valid inside a JSON string. A caller wanting a line break in an answer passes a
  // backslash and an n, which become one newline when the account is parsed.
  std::string account = R"({"lesson":{"id":"heights"},"student":{"name":)" + ("\"" + name + "\"") +
                        R"(,"group":"B2"},"started":"2027-01-04T15:00:00.000Z","finished":"2027-01-04T15:20:00.000Z",)"
                        R"("made":"2027-01-04T15:21:00.000Z","steps":[{"done":true,"by":"student",)"
                        R"("at":"2027-01-04T15:05:00.000Z","figures":null,"questions":[{"answer":)" +
                        ("\"" + grid + "\"") + R"(,"revealed":false}]})";
  // The second step is added only when the lesson has one. For a lesson of one step `by`, `height`
  // and `revealed` go unused, whatever the caller passes.
  if (lesson->steps.size() > 1)
    account += R"(,{"done":true,"by":")" + by + R"(","at":"2027-01-04T15:20:00.000Z","figures":null,)"
               R"("questions":[{"answer":")" + height + R"(","revealed":)" + (revealed ? "true" : "false") +
               R"(},{"answer":"95 ms","revealed":false}]})";
  account += "]}";
  std::string error;
  const auto r = tool::report_from_account(account, *lesson, text, error);
  EXPECT_TRUE(r) << error;
  // On failure the expectation above has already reported the reason; the empty string only lets
  // the test run on.
  return r ? tool::sealed_report(*r) : "";
}

TEST(LessonCollect, OneRowAReportWithItsAnswersMarked) {
  test::TempDir dir;
  write("lesson.txt", lesson_text());
  // The decimal comma and the unit must still be read as a number near 1.2, and both answers hold
  // a comma, so the table has to quote them.
  write("ana.json", report(lesson_text(), "Ana Müller", "student", "mV up, s across", "1,22 mV"));
  // Ben's second step was done by "show me", which splits his steps 1 and 1 between the two
  // columns. His 1.5 is outside the tolerance.
  write("ben.json", report(lesson_text(), "Ben", "show me", "volts\\nand time", "1.5"));
  // Cleo's 1.2 is correct but was revealed first, so it is marked revealed, not right. Her empty
  // answer in words must come out as an empty cell.
  write("cleo.json", report(lesson_text(), "Cleo", "student", "", "1.2", true));
  auto run = test::run_tool({"lesson", "collect", "ana.json", "ben.json", "cleo.json", "-o", "class.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Only number questions have a mark column and count in the score, so q1.1 has none. With two of
  // them, Ana's two right make 100, Ben's one right makes 50, and Cleo's revealed answer counts
  // half: (0.5 + 1) / 2 = 75.
  EXPECT_EQ(test::read_text("class.csv"),
            "file,name,group,lesson,started,finished,steps,by_student,by_show_me,score,checksum,q1.1,q2.1,q2.1 mark,q2.2,q2.2 mark\n"
            "ana.json,Ana Müller,B2,heights,2027-01-04T15:00:00.000Z,2027-01-04T15:20:00.000Z,2,2,0,100,ok,"
            "\"mV up, s across\",\"1,22 mV\",right,95 ms,right\n"
            "ben.json,Ben,B2,heights,2027-01-04T15:00:00.000Z,2027-01-04T15:20:00.000Z,2,1,1,50,ok,"
            "\"volts\nand time\",1.5,wrong,95 ms,right\n"
            "cleo.json,Cleo,B2,heights,2027-01-04T15:00:00.000Z,2027-01-04T15:20:00.000Z,2,2,0,75,ok,,1.2,revealed,95 ms,right\n");

  // The lesson given: the same marks by its own tolerance, and JSON.
  run = test::run_tool({"lesson", "collect", "--lesson", "lesson.txt", "--format", "json", "ana.json", "-o", "c.json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string json = test::read_text("c.json");
  EXPECT_NE(json.find(R"("name":"Ana Müller")"), std::string::npos) << json;
  // The raw string needs its own delimiter x, because the question's "(in mV)" followed by a quote
  // would otherwise end it early.
  EXPECT_NE(json.find(R"x("question":"How tall is the R wave? (in mV)","kind":"number","answer":"1,22 mV","revealed":false,"right":true)x"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("checksum_ok":true)"), std::string::npos) << json;
}

TEST(LessonCollect, NamesWhatItLeavesOutAndCollectsTheRest) {
  test::TempDir dir;
  // One added line leaves the title as it was but changes the text, which is enough to make it
  // another lesson.
  const std::string other = lesson_text() + "# edited since\n";
  write("lesson.txt", lesson_text());
  write("good.json", report(lesson_text(), "Ana", "student", "grid", "1.2"));
  std::string edited = report(lesson_text(), "Ben", "student", "grid", "1.9");
  // Changing the answer after the report is sealed leaves the old checksum in place. The row is
  // still collected, and its score of 100 comes from the edited 1.2, not from the 1.9 it was made
  // with.
  edited.replace(edited.find("1.9"), 3, "1.2");
  write("edited.json", edited);
  write("foreign.json", report(other, "Cleo", "student", "grid", "1.2"));
  // JSON cut off before its closing brace.
  write("broken.json", "{\"format\":\"ecg-simulator lab report\"");
  write("photo.json", std::string("\x89PNG\r\n", 6));

  const auto run = test::run_tool(
      {"lesson", "collect", "--lesson", "lesson.txt", "good.json", "edited.json", "foreign.json", "broken.json",
       "photo.json", "missing.json", "-o", "class.csv"});
  // Status 2 does not mean an empty result: the table is written as well, and is read below.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("ecg-tool: edited.json: changed after it was made (its checksum does not match); collected, "
                         "marked changed\n"),
            std::string::npos)
      << run.err;
  // Both lessons are titled "Heights", so the message has to tell them apart by their text. The
  // pieces matched stop at "text ", which leaves the value after it unpinned.
  EXPECT_NE(run.err.find("ecg-tool: foreign.json: a report of another lesson (\"Heights\", text "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("than lesson.txt's (\"Heights\", text "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ecg-tool: broken.json: not a lab report (report.json as a lesson's page downloads it); "
                         "left out\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("ecg-tool: photo.json: not a lab report"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ecg-tool: missing.json: does not exist; left out\n"), std::string::npos) << run.err;
  const std::string table = test::read_text("class.csv");
  // The leading newline ties the match to the start of a row, so the file's name elsewhere in the
  // table would not do.
  EXPECT_NE(table.find("\ngood.json,Ana,"), std::string::npos) << table;
  EXPECT_NE(table.find("\nedited.json,Ben,B2,heights,2027-01-04T15:00:00.000Z,2027-01-04T15:20:00.000Z,2,2,0,100,changed,"),
            std::string::npos)
      << table;
  EXPECT_EQ(table.find("foreign.json"), std::string::npos) << table;
}

TEST(LessonCollect, WritesNothingWithoutAReportOfTheLesson) {
  test::TempDir dir;
  write("lesson.txt", lesson_text());
  write("foreign.json", report("title Other\nstep One\nkey f\nexpect screen=\"main menu\"\nask Why?\nanswer So.\n", "Ana", "student", "x", ""));
  const auto refused = test::run_tool({"lesson", "collect", "--lesson", "lesson.txt", "foreign.json", "-o", "class.csv"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("ecg-tool: class.csv: not written: no report of the lesson was read\n"), std::string::npos)
      << refused.err;
  // The ending must suit the format, csv being the default, and a wrong one gives status 1. The
  // last case has the right ending but names an input as the output, which gives status 2; its
  // null message means only the status is compared.
  const test::ToolCase cases[] = {
      {{"lesson", "collect", "foreign.json", "-o", "class.txt"}, 1, "ecg-tool: -o 'class.txt': must end in .csv\n"},
      {{"lesson", "collect", "--format", "json", "foreign.json", "-o", "class.csv"},
       1,
       "ecg-tool: -o 'class.csv': must end in .json\n"},
      {{"lesson", "collect", "--format", "json", "foreign.json", "-o", "foreign.json"}, 2, nullptr},
  };
  for (const test::ToolCase& c : cases) {
    const auto run = test::run_tool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.err) {
      EXPECT_EQ(run.err, c.err);
    }
  }
  // Covers both the first run and the second case, which each named class.csv.
  EXPECT_FALSE(fs::exists("class.csv"));
  EXPECT_NE(test::read_text("foreign.json").find("\"format\""), std::string::npos);  // not overwritten
}

}  // namespace
}  // namespace ecg
