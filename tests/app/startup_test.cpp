// Start-up and shutdown as a real process: the exit status, and the mouse
// object hiding the pointer and disabling the driver during termination.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/program.h"
#include "state/state.h"
#include "mouse/mouselib.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

int trace_fd = -1;
void write_service(uint16_t service) {
  const auto byte = static_cast<unsigned char>(service);
  [[maybe_unused]] auto n = ::write(trace_fd, &byte, 1);
}

// Runs the program in a child process on a script; returns the exit status
// and the driver services the child called, in order.
std::pair<int, std::vector<int>> run_child(bool pointer, const std::function<void(platform::HeadlessBackend&)>& script) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    trace_fd = fds[1];
    platform::HeadlessBackend b(pointer);
    script(b);
    set_driver_trace(write_service);
    std::exit(run_program(b));
  }
  ::close(fds[1]);
  std::vector<int> services;
  unsigned char byte;
  while (::read(fds[0], &byte, 1) == 1) services.push_back(byte);
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, services};
}

TEST(Process, ExitEndsWithStatus255AndTheDriverDisabled) {
  test::TempDir dir;
  auto [status, services] = run_child(true, [](platform::HeadlessBackend& b) { b.passes(2).key('e'); });
  EXPECT_EQ(status, 255);
  ASSERT_GE(services.size(), 5u);
  // Reset, event mask, show at start-up; hide and disable at the very end.
  EXPECT_EQ((std::vector<int>(services.begin(), services.begin() + 3)), (std::vector<int>{0, 20, 1}));
  EXPECT_EQ((std::vector<int>(services.end() - 2, services.end())), (std::vector<int>{2, 31}));
}

TEST(Process, WithoutAPointerDeviceTheProgramStillExits) {
  test::TempDir dir;
  auto [status, services] = run_child(false, [](platform::HeadlessBackend& b) { b.key(' ').key('n').key('m').key('e'); });
  EXPECT_EQ(status, 255);
}

TEST(StartUp, SettingsStartFreshAndTheGeneratorIsSeededFromTheClock) {
  test::TempDir dir;
  platform::HeadlessBackend b;
  b.call([] {
    EXPECT_EQ(leadz, 1);
    EXPECT_EQ(ha, 4);
    EXPECT_EQ(p3, 0);
    EXPECT_EQ(t, 1);
  });
  leadz = 3;  // left over from an earlier session: must not survive
  test::run(b);
  // No draw was taken, so the next value is the first after seeding with
  // the fixed clock of 1000 s.
  const int next = platform::rand();
  platform::srand(1000);
  EXPECT_EQ(next, platform::rand());
}

}  // namespace
}  // namespace ecg
