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

}  // namespace
}  // namespace ecg
