// Handouts as they are handed out, read back with pdftotext: each question
// on the page of the screen it asks about (the last snap at or before its
// ask), no question alone on a page, and the screens a snap line marks
// answer left out on request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

const std::string shipped = std::string(ECG_TEST_DATA) + "/../../lessons";

// The text of each page of a PDF.
std::vector<std::string> pages_of(const std::string& pdf) {
  const test::ToolRun text = test::run_program("pdftotext", {pdf, "-"});
  EXPECT_EQ(text.status, 0) << text.err;
  std::vector<std::string> pages;
  std::string page;
  for (char c : text.out) {
    if (c == '\f') {
      pages.push_back(page);
      page.clear();
    } else {
      page += c == '\n' ? ' ' : c;
    }
  }
  return pages;
}

// For the questions of a lesson file in order, the snap each asks about.
std::vector<std::string> pictures_asked_about(const fs::path& lesson, bool answer_screens = true) {
  std::ifstream in(lesson);
  std::vector<std::string> out;
  std::string last;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string cmd, file, mark;
    w >> cmd >> file >> mark;
    if (cmd == "snap" && (answer_screens || mark != "answer")) last = file;
    if (cmd == "ask") out.push_back(last);
  }
  return out;
}

void expect_questions_beside_their_screens(const std::vector<std::string>& pages,
                                           const std::vector<std::string>& pictures) {
  const std::regex question(R"(Question (\d+)\.)");
  std::size_t seen = 0;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    int on_page = 0;
    for (std::sregex_iterator it(pages[k].begin(), pages[k].end(), question), end; it != end; ++it) {
      const auto n = static_cast<std::size_t>(std::stoul((*it)[1]));
      ASSERT_GE(n, 1u);
      ASSERT_LE(n, pictures.size());
      ++on_page;
      ++seen;
      if (!pictures[n - 1].empty()) {
        EXPECT_NE(pages[k].find("(" + pictures[n - 1] + ")"), std::string::npos)
            << "question " << n << " without its screen " << pictures[n - 1];
      }
    }
    // A page with a question holds something else too.
    if (on_page == 1) {
      EXPECT_TRUE(pages[k].find("The screen after step") != std::string::npos ||
                  pages[k].find("Step ") != std::string::npos)
          << pages[k];
    }
  }
  EXPECT_EQ(seen, pictures.size());
}

TEST(HandoutPages, EachQuestionIsOnThePageOfItsScreen) {
  test::TempDir dir;
  for (const auto& e : fs::directory_iterator(shipped)) {
    const fs::path lesson = e.path() / "lesson.txt";
    if (!fs::exists(lesson)) continue;
    SCOPED_TRACE(e.path().filename().string());
    const test::ToolRun run = test::run_tool({"lesson", "handout", lesson.string(), "-o", "h.pdf"});
    ASSERT_EQ(run.status, 0) << run.err;
    expect_questions_beside_their_screens(pages_of("h.pdf"), pictures_asked_about(lesson));
  }
}

TEST(HandoutPages, AnswerScreensAreLeftOutOnRequest) {
  test::TempDir dir;
  fs::copy(fs::path(shipped) / "1-grid", "grid");
  // The report gives the R amplitude away.
  std::string text = test::read_text("grid/lesson.txt");
  const std::string snap = "snap 3-report.png\n";
  ASSERT_NE(text.find(snap), std::string::npos);
  text.replace(text.find(snap), snap.size(), "snap 3-report.png answer\n");
  std::ofstream("grid/lesson.txt") << text;

  const test::ToolRun with = test::run_tool({"lesson", "handout", "grid/lesson.txt", "-o", "with.pdf"});
  ASSERT_EQ(with.status, 0) << with.err;
  const test::ToolRun without =
      test::run_tool({"lesson", "handout", "grid/lesson.txt", "--no-answer-screens", "-o", "without.pdf"});
  ASSERT_EQ(without.status, 0) << without.err;
  std::string all_with, all_without;
  for (const std::string& p : pages_of("with.pdf")) all_with += p;
  for (const std::string& p : pages_of("without.pdf")) all_without += p;
  EXPECT_NE(all_with.find("(3-report.png)"), std::string::npos);
  EXPECT_EQ(all_without.find("(3-report.png)"), std::string::npos);
  // Its question then asks about the screen before it.
  expect_questions_beside_their_screens(pages_of("without.pdf"), pictures_asked_about("grid/lesson.txt", false));

  // Any other word after a snap's name is refused.
  std::ofstream("grid/bad.txt") << "title T\nstep S\nkey s\nsnap a.png secret\nexpect leadz=1\n";
  const test::ToolRun bad = test::run_tool({"lesson", "check", "grid/bad.txt"});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("grid/bad.txt:4: snap takes one file name (no blanks)"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace ecg
