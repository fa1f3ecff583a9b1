// ecg-tool interrupted while it writes its pictures: SIGINT in the middle of
// a picture ends the program by the signal and leaves no half picture, no
// temporary file beside it and no working folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/support/traced_child.h"
#include "tests/tools/tool_support.h"

namespace ecg {
namespace {

namespace fs = std::filesystem;

// A name of a picture being written: "NAME.png." and a suffix.
bool has_partial_picture(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().find(".png.") != std::string::npos) return true;
  return false;
}

TEST(ToolSignals, AnInterruptWhileAPictureIsWrittenLeavesNoPart) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* picture;  // not there afterwards, when given
  };
  // A lesson that snaps the screen more than once, stopped in its first
  // picture.
  std::string lesson = "key n\nkey s\n";
  for (int k = 0; k < 3; ++k) lesson += "snap shot.png\n";
  const std::vector<Case> cases{
      {"render", {"render", "lesson.dat", "--force", "--scale", "8", "-o", "big.png"}, "big.png"},
      {"play", {"play", "lesson.txt"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::write_lesson_file();
    test::write_lesson_file("default.dat");
    std::ofstream("lesson.txt") << lesson;
    fs::create_directory("tmp");
    std::vector<std::string> argv{ECG_TOOL};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    test::TracedChild child(argv, {"TMPDIR=" + (fs::current_path() / "tmp").string()});
    if (!child.refused().empty()) GTEST_SKIP() << child.refused();
    // Stopped at its first write into a picture's temporary file.
    ASSERT_TRUE(child.run_until([&child](const test::TracedChild::Call& call) {
      return (call.number == SYS_write || call.number == SYS_writev) &&
             child.path_of(call.args[0]).find(".png.") != std::string::npos;
    })) << "no picture was written; status " << child.status();
    EXPECT_TRUE(has_partial_picture("."));
    const int status = child.release({SIGINT});
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_FALSE(has_partial_picture("."));
    if (c.picture) {
      EXPECT_FALSE(fs::exists(c.picture));
    }
    EXPECT_TRUE(fs::is_empty("tmp"));
  }
}

// Runs ecg-tool with `args` held at its first rename, sends it `sig` there
// and lets it go: the rename is made and the signal arrives as it returns,
// between the renames of a pair. Returns the wait status, -2 where ptrace
// is refused (`why` then says why), -1 when the guard had to kill the run.
int run_signalled_after_first_rename(const std::vector<std::string>& args, int sig, std::string& why) {
  std::vector<std::string> argv{ECG_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  test::TracedChild child(argv);
  why = child.refused();
  if (!why.empty()) return -2;
  if (!child.run_until([&child](const test::TracedChild::Call&) { return child.renames() == 1; }))
    return child.status();  // no rename at all
  return child.release({sig});
}

// A signal that arrives between the two renames of a record file and its
// truth puts the old pair back before the program ends: never the new
// truth beside the old record file, nor the other way round.
TEST(ToolSignals, ASignalBetweenTheRenamesOfAPairLeavesTheOldPair) {
  const std::string hea = std::string(ECG_TEST_DATA) + "/wfdb/100.hea";
  struct Case {
    const char* what;
    std::vector<std::string> old_pair, new_pair;
  };
  const std::vector<Case> cases{
      {"synth", {"synth", "--records", "3", "-o", "a.dat", "--truth", "a.json"},
       {"synth", "--records", "3", "--seed", "2", "-o", "a.dat", "--truth", "a.json"}},
      {"import", {"import", hea, "--windows", "3", "-o", "a.dat", "--annotations", "atr", "--truth", "a.json"},
       {"import", hea, "--start", "20", "--windows", "3", "-o", "a.dat", "--annotations", "atr", "--truth", "a.json"}},
  };
  for (const Case& c : cases) {
    for (const int sig : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.what) + (sig == SIGTERM ? " SIGTERM" : " SIGINT"));
      test::TempDir dir;
      ASSERT_EQ(test::run_tool(c.old_pair).status, 0);
      const std::string old_dat = test::read_text("a.dat"), old_json = test::read_text("a.json");
      std::string why;
      const int status = run_signalled_after_first_rename(c.new_pair, sig, why);
      if (status == -2) GTEST_SKIP() << why;
      ASSERT_NE(status, -1) << "the traced run did not end";
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_EQ(test::read_text("a.dat"), old_dat);
      EXPECT_EQ(test::read_text("a.json"), old_json);
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
      EXPECT_EQ(names.size(), 2u) << "only the pair, no temporary file or kept link";
      EXPECT_EQ(test::run_tool({"score", "a.dat", "--truth", "a.json"}).status, 0);
    }
  }
}

}  // namespace
}  // namespace ecg
