// ecg-tool interrupted while it writes its pictures: SIGINT in the middle of
// a picture ends the program by the signal and leaves no half picture, no
// temporary file beside it and no working folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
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

#if defined(__x86_64__)
// Runs ecg-tool with `args` traced, and when its first rename system call
// returns, sends it `sig` and lets it go: the signal then arrives at that
// very moment, between the renames of a pair. Returns the wait status, -2
// where tracing is refused (a sandbox without ptrace), -1 when the run
// went wrong otherwise.
int run_signalled_after_first_rename(const std::vector<std::string>& args, int sig) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>("ecg-tool")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execv(ECG_TOOL, argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return -2;
  if (!WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  bool in_call = false;
  int pass = 0;  // the signal to pass on at the next resumption
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass))) != 0) return -1;
    pass = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) return status;  // no rename at all
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      in_call = !in_call;
      if (in_call) continue;
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
      const auto call = static_cast<long>(regs.orig_rax);
      if (call == SYS_rename || call == SYS_renameat || call == SYS_renameat2) break;
    } else if (WSTOPSIG(status) != SIGTRAP && (status >> 16) == 0) {
      pass = WSTOPSIG(status);  // the tool's own signal
    }
  }
  // Queued now, so it is delivered as soon as the tool runs on (or, if it
  // holds the signal back, as soon as it lets it through).
  kill(pid, sig);
  ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  return test::wait_for_child(pid);
}
#endif

// A signal that arrives between the two renames of a record file and its
// truth puts the old pair back before the program ends: never the new
// truth beside the old record file, nor the other way round.
TEST(ToolSignals, ASignalBetweenTheRenamesOfAPairLeavesTheOldPair) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "stopping the tool at a system call is written for x86-64 only";
#else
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
      const int status = run_signalled_after_first_rename(c.new_pair, sig);
      if (status == -2) GTEST_SKIP() << "ptrace is refused here: the tool cannot be stopped at a system call";
      ASSERT_NE(status, -1) << "the traced run went wrong";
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
#endif
}

}  // namespace
}  // namespace ecg
