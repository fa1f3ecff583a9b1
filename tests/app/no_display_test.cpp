// The window program without a display to open its window on: it says so,
// with the way to get one, and exits with status 2 at once instead of running
// unseen.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"

extern char** environ;

namespace ecg {
namespace {

struct SimRun {
  int status = -1;  // -1 when it had not ended after the deadline (then killed)
  std::string err;
};

// Runs ecgsim in the current folder with this process's environment less
// the display variables and SDL_VIDEODRIVER, plus `extra` ("NAME=value").
SimRun run_ecgsim(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    const std::string name = v.substr(0, v.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER") env.push_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = ECGSIM;
  std::array<char*, 2> argv{program.data(), nullptr};

  const int err_fd = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  EXPECT_GE(err_fd, 0);
  EXPECT_GE(null_fd, 0);
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(err_fd, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err_fd);
  ::close(null_fd);
  SimRun run;
  const int wstatus = test::wait_for_child(pid, 60);
  if (wstatus != -1 && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  std::ifstream in("stderr.txt");
  std::ostringstream text;
  text << in.rdbuf();
  run.err = text.str();
  return run;
}

TEST(NoDisplay, EcgsimSaysWhyAndHowToGetAWindowAndExits) {
#ifndef ECGSIM
  GTEST_SKIP() << "no window program in this build";
#else
  // No X server answers at :4242 unless one was started there on purpose.
  if (::access("/tmp/.X11-unix/X4242", F_OK) == 0) GTEST_SKIP() << "a display :4242 exists here";
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* says;  // after "ecgsim: cannot open a window: "
  };
  const std::array<Case, 3> cases{{
      {"neither display variable", {}, "no display (DISPLAY and WAYLAND_DISPLAY are not set)"},
      // SDL would fall back on its offscreen driver and run unseen.
      {"a display nobody answers, offscreen to fall back on", {"DISPLAY=:4242", "SDL_VIDEODRIVER=x11,offscreen"},
       "no display answered at DISPLAY=:4242"},
      {"X11 alone, with no X server", {"DISPLAY=:4242", "SDL_VIDEODRIVER=x11"}, ""},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const SimRun run = run_ecgsim(c.env);
    EXPECT_EQ(run.status, 2) << (run.status == -1 ? "still running after 15 s; " : "") << run.err;
    const std::string head = std::string("ecgsim: cannot open a window: ") + c.says;
    EXPECT_NE(run.err.find(head), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("under a virtual display (xvfb-run ecgsim)"), std::string::npos) << run.err;
  }
#endif
}

}  // namespace
}  // namespace ecg
