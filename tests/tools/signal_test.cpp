// ecg-tool interrupted while it writes its pictures: SIGINT in the middle of
// a picture ends the program by the signal and leaves no half picture, no
// temporary file beside it and no working folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"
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
  // The largest render takes a while to compress; a lesson that snaps the
  // screen again and again is writing a picture most of the time.
  std::string lesson = "key n\nkey s\n";
  for (int k = 0; k < 2000; ++k) lesson += "snap shot.png\n";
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
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TMPDIR", (fs::current_path() / "tmp").c_str(), 1);
      std::vector<char*> argv{const_cast<char*>("ecg-tool")};
      for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ECG_TOOL, argv.data());
      _exit(127);
    }
    bool seen = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen && std::chrono::steady_clock::now() < give_up) {
      seen = has_partial_picture(".");
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGINT);
    const int status = test::wait_for_child(pid);
    ASSERT_NE(status, -1) << "the tool did not end";
    ASSERT_TRUE(seen) << "no picture was seen being written";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the tool ended before the signal; status " << status;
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
