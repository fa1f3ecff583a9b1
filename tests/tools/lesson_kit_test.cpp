// `lesson list` and `lesson copy` on the shipped lessons: every lesson
// listed with the title its file gives, a copy that is the lesson's folder
// file for file and checks as the original does, and copies refused with
// nothing made.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

const std::string shipped = std::string(ECG_TEST_DATA) + "/../../lessons";

// Gives what follows "title " on the first line that starts with it, so "title Heights" gives
// "Heights", or an empty string when no line does.
std::string title_line(const fs::path& lesson) {
  std::ifstream in(lesson);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("title ", 0) == 0) return line.substr(6);
  return "";
}

// The expected names are gathered from the shipped folders themselves, so a lesson added there is
// covered without a change here.
TEST(LessonKit, ListsEveryLessonWithItsTitle) {
  test::TempDir dir;
  const test::ToolRun run = test::run_tool({"lesson", "list", "--lessons", shipped});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> want;
  for (const auto& e : fs::directory_iterator(shipped))
    if (fs::exists(e.path() / "lesson.txt")) want.push_back(e.path().filename().string());
  // Directory iteration has no set order, while the tool's lines are expected sorted by name.
  std::sort(want.begin(), want.end());
  // With no lessons found, the loop below would check nothing and the test could pass on empty
  // output.
  ASSERT_FALSE(want.empty());
  std::istringstream lines(run.out);
  std::string line;
  for (const std::string& name : want) {
    ASSERT_TRUE(std::getline(lines, line)) << "no line for " << name;
    const std::string title = title_line(fs::path(shipped) / name / "lesson.txt");
    // The space after the name is compared too, so a longer name that merely begins with this one
    // does not match. The title is then checked at the line's end, leaving whatever stands between
    // them free.
    EXPECT_EQ(line.substr(0, name.size() + 1), name + " ");
    EXPECT_EQ(line.substr(line.size() - title.size()), title) << line;
  }
  // The loop took one line for each lesson, so a further one would be a folder that is not a
  // lesson, or a repeat.
  EXPECT_FALSE(std::getline(lines, line)) << "an extra line: " << line;
}

TEST(LessonKit, CopiesALessonWholeToRunAndEdit) {
  test::TempDir dir;
  const test::ToolRun run = test::run_tool({"lesson", "copy", "1-grid", "mine", "--lessons", shipped});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("1-grid: copied to mine"), std::string::npos) << run.out;
  for (const auto& e : fs::directory_iterator(fs::path(shipped) / "1-grid")) {
    SCOPED_TRACE(e.path().filename().string());
    ASSERT_TRUE(fs::exists("mine" / e.path().filename()));
    EXPECT_EQ(test::read_bytes(e.path().string()), test::read_bytes(("mine" / e.path().filename()).string()));
  }
  // Nothing left beside it from the making.
  for (const auto& e : fs::directory_iterator(".")) EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos);
  // The copy has to pass the check from its new place, not only equal the original in bytes.
  const test::ToolRun checked = test::run_tool({"lesson", "check", "mine/lesson.txt"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_NE(checked.out.find("mine/lesson.txt: ok"), std::string::npos) << checked.out;
}

TEST(LessonKit, RefusesWhatItCannotCopy) {
  test::TempDir dir;
  fs::create_directory("taken");
  std::ofstream("taken/notes.txt") << "mine\n";
  fs::create_directory("empty");
  // A path inside the test's own folder that is never created, given in full because the expected
  // message repeats it.
  const std::string missing = (fs::current_path() / "none").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // A lesson name that is not known gives status 1; a folder in the wrong state, either occupied
  // or without lessons, gives status 2.
  const std::array<Case, 3> cases{{
      {{"lesson", "copy", "1-grd", "--lessons", shipped}, 1,
       "ecg-tool: lesson copy '1-grd': no such lesson in " + shipped +
           "; did you mean 1-grid? (ecg-tool lesson list names them)\n"},
      {{"lesson", "copy", "1-grid", "taken", "--lessons", shipped}, 2,
       "ecg-tool: taken: exists and is not an empty folder; give another DIR\n"},
      {{"lesson", "list", "--lessons", missing}, 2,
       "ecg-tool: " + missing + ": holds no lessons (folders with a lesson.txt); install the package, or give "
                                "--lessons DIR\n"},
  }};
  for (const Case& c : cases) {
    // Reads args[2], so a case added above needs at least three arguments.
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const test::ToolRun run = test::run_tool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  // That case gives no DIR, so a folder named after the lesson is what a careless copy would leave
  // behind.
  EXPECT_FALSE(fs::exists("1-grd"));
  EXPECT_EQ(test::read_text("taken/notes.txt"), "mine\n");
  // One entry means notes.txt is still alone: the refused copy added nothing beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator("taken"), fs::directory_iterator()), 1);
  // An empty folder is filled.
  const test::ToolRun into = test::run_tool({"lesson", "copy", "2-muscle-noise", "empty", "--lessons", shipped});
  EXPECT_EQ(into.status, 0) << into.err;
  EXPECT_TRUE(fs::exists("empty/lesson.txt"));
}

}  // namespace
}  // namespace ecg
