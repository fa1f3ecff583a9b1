// Whole lessons played through `ecg-tool play` on class.dat (the first two
// records of lesson.dat, see tool_support.h): their state
// lines and exit diffed with tests/tools/expected/, their pictures compared
// byte for byte with tests/golden/. And `render`, whose picture must be the
// screen the program shows after Simulate, whether the codes were typed at
// the forms (the lessons) or set directly (render).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "records/record.h"
#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace ecg {
namespace {

TEST(ToolPlay, LessonsMatchExpectedAndGolden) {
  struct Case {
    const char* script;
    const char* expected;
    std::vector<std::pair<const char*, const char*>> snaps;  // file, golden
  };
  const std::array<Case, 3> cases{{
      {"keys.txt", "play_keys.txt", {{"sim.png", "tool_lesson_sim"}, {"report.png", "tool_lesson_report"}}},
      {"mouse.txt", "play_mouse.txt", {{"readout.png", "tool_lesson_readout"}}},
      {"nomouse.txt", "play_nomouse.txt", {{"defaults.png", "tool_lesson_defaults"}}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    test::TempDir dir;
    test::write_lesson_file("class.dat", 2);
    const test::ToolRun run = test::run_tool({"play", test::lesson_script(c.script)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(test::matches_expected(c.expected, run.out));
    for (const auto& [file, golden] : c.snaps) EXPECT_TRUE(test::png_matches_golden(golden, file));
  }
}

TEST(ToolPlay, TheProgramRunsInDirAndSnapsLandHere) {
  test::TempDir dir;
  std::filesystem::create_directory("class");
  test::write_lesson_file("class/lesson.dat");
  const test::ToolRun run = test::run_tool({"play", "-", "--dir", "class"},
                                           "key f\ntype lesson.dat\nkey n\nkey s\nsnap here.png\nkey m\nkey e\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "exit 255\n");
  EXPECT_TRUE(std::filesystem::exists("here.png"));
  EXPECT_FALSE(std::filesystem::exists("class/here.png"));
  // Record selection wrote the working file where the program ran.
  EXPECT_EQ(test::read_bytes("class/default.dat").size(), 3 * record_size);
  EXPECT_FALSE(std::filesystem::exists("default.dat"));
}

// A message the program shows about a problem stops the lesson at the line
// that led to it, with status 2, before any later snapshot is taken; a
// script that expects it says so with "allow messages".
TEST(ToolPlay, AMessageOfTheProgramStopsTheLesson) {
  test::TempDir dir;
  test::write_lesson_file("class.dat", 2);
  const std::string lesson = "seed 1000\nkey f\ntype klass.dat\nkey x\nkey n\nkey s\nsnap sim.png\nkey m\nkey e\n";
  const test::ToolRun run = test::run_tool({"play", "-"}, lesson);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "ecg-tool: standard input:3: the program said \"Cannot open klass.dat\"\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists("sim.png"));

  const test::ToolRun allowed = test::run_tool({"play", "-"}, "allow messages\n" + lesson);
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(allowed.err, "");
  EXPECT_EQ(allowed.out, "exit 255\n");
  EXPECT_TRUE(std::filesystem::exists("sim.png"));

  // The report's own message: no record in the working file.
  const test::ToolRun report = test::run_tool({"play", "-"}, "key n\nkey d\nkey x\nkey m\nkey e\n");
  EXPECT_EQ(report.status, 2);
  EXPECT_EQ(report.err, "ecg-tool: standard input:2: the program said \"No ECG record in default.dat\"\n");

  const test::ToolRun bad = test::run_tool({"play", "-"}, "allow mistakes\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "ecg-tool: standard input:1: allow takes one word: messages\n");
}

TEST(ToolRender, IsTheScreenAfterSimulate) {
  test::TempDir dir;
  test::write_lesson_file("class.dat", 2);
  // The keys lesson types lead 1, noise 1, filter 2 at the forms with the
  // clock at 1000 s; render sets them directly.
  const test::ToolRun sim = test::run_tool(
      {"render", "class.dat", "--lead", "1", "--noise", "1", "--filter", "2", "--seed", "1000", "-o", "sim.png"});
  EXPECT_EQ(sim.status, 0) << sim.err;
  EXPECT_EQ(sim.out, "");
  EXPECT_TRUE(test::png_matches_golden("tool_lesson_sim", "sim.png"));
  const test::ToolRun defaults = test::run_tool({"render", "class.dat", "-o", "defaults.png"});
  EXPECT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_TRUE(test::png_matches_golden("tool_lesson_defaults", "defaults.png"));
  // The working copy is made elsewhere: nothing but the picture appears here.
  EXPECT_FALSE(std::filesystem::exists("default.dat"));
}

TEST(ToolRender, ScaleMakesBiggerPictures) {
  test::TempDir dir;
  test::write_lesson_file();
  const test::ToolRun run = test::run_tool({"render", "lesson.dat", "-o", "big.png", "--scale", "3", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> png = test::read_bytes("big.png");
  ASSERT_GT(png.size(), 26u);
  // IHDR: width and height big-endian at bytes 16 and 20, bit depth 8,
  // colour type 3 (indexed).
  auto be32 = [&](std::size_t at) { return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
  EXPECT_EQ(be32(16), 1920);
  EXPECT_EQ(be32(20), 1440);
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 3);
}

}  // namespace
}  // namespace ecg
