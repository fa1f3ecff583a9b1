// The lessons shipped in lessons/, replayed as a teacher runs them (from the
// lesson's folder, `play lesson.txt --dir class/`) on a copy of the folder:
// each must run clean and make exactly its committed snapshots, byte for
// byte, and its committed output. ECG_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

const fs::path lessons_root = fs::path(ECG_TEST_DATA).parent_path().parent_path() / "lessons";

bool updating() {
  const char* u = std::getenv("ECG_UPDATE_GOLDEN");
  return u && std::string(u) == "1";
}

std::set<std::string> pngs_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") names.insert(e.path().filename().string());
  return names;
}

TEST(ShippedLessons, ReplayToTheirCommittedSnapshots) {
  for (const char* lesson : {"power-line", "base-line-drift"}) {
    SCOPED_TRACE(lesson);
    const fs::path source = lessons_root / lesson;
    ASSERT_TRUE(fs::exists(source / "lesson.txt"));
    test::TempDir dir;
    fs::copy_file(source / "lesson.txt", "lesson.txt");
    fs::create_directory("class");
    for (const auto& e : fs::directory_iterator(source / "class"))
      if (e.path().extension() == ".dat" && e.path().filename() != "default.dat")
        fs::copy_file(e.path(), fs::path("class") / e.path().filename());

    const test::ToolRun run = test::run_tool({"play", "lesson.txt", "--dir", "class/"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::set<std::string> made = pngs_in(".");
    EXPECT_FALSE(made.empty());
    if (updating()) {
      for (const std::string& png : pngs_in(source)) fs::remove(source / png);
      for (const std::string& png : made) fs::copy_file(png, source / png);
      std::ofstream(source / "output.txt", std::ios::binary) << run.out;
      continue;
    }
    EXPECT_EQ(made, pngs_in(source));
    for (const std::string& png : made)
      EXPECT_EQ(test::read_bytes(png), test::read_bytes((source / png).string())) << png;
    EXPECT_EQ(run.out, test::read_text((source / "output.txt").string()));
  }
}

// The README's screenshots come from docs/first-lesson.txt on the first
// lesson's record file; they must be what the program draws.
TEST(ShippedLessons, TheReadmeScreenshotsAreCurrent) {
  const fs::path root = lessons_root.parent_path();
  test::TempDir dir;
  fs::create_directories("docs");
  fs::create_directories("lessons/power-line/class");
  fs::copy_file(root / "docs" / "first-lesson.txt", "docs/first-lesson.txt");
  fs::copy_file(lessons_root / "power-line" / "class" / "ptb_mi.dat", "lessons/power-line/class/ptb_mi.dat");
  const test::ToolRun run =
      test::run_tool({"play", "docs/first-lesson.txt", "--dir", "lessons/power-line/class/"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::set<std::string> made = pngs_in("docs");
  EXPECT_EQ(made.size(), 2u);
  for (const std::string& png : made) {
    SCOPED_TRACE(png);
    if (updating()) {
      fs::copy_file(fs::path("docs") / png, root / "docs" / png, fs::copy_options::overwrite_existing);
      continue;
    }
    EXPECT_EQ(test::read_bytes((fs::path("docs") / png).string()), test::read_bytes((root / "docs" / png).string()));
  }
}

}  // namespace
}  // namespace ecg
