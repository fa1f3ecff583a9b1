// A program started as a user's foreground command would be (SIGINT and
// SIGTERM at their default action, no signal blocked) and held under
// ptrace, so a test can stop it at a chosen system call, send it signals
// there and let it go: the signal lands in the middle of the work every
// time, without a switch in the program and without a race with the clock.
//
// The child asks to be traced (PTRACE_TRACEME) and stops before its exec;
// every thread it starts is traced too (PTRACE_O_TRACECLONE), and each
// system call stops it at entry and exit (PTRACE_O_TRACESYSGOOD with
// PTRACE_SYSCALL). ptrace(2) "Syscall-stops" and "Signal-delivery-stop"
// describe the stops handled here. A guard kills a child that has not ended
// after a generous time, so a hung program fails its test instead of
// stopping the suite.
#pragma once

#include <sys/types.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ecg::test {

// SIGINT and SIGTERM no longer ignored (SIGINT ignored when
// `sigint_ignored`) and the signal mask cleared: what a forked child does
// before it runs code under test, whatever this process inherited; a
// handler installed here stays. Only async-signal-safe calls.
void start_as_foreground(bool sigint_ignored = false);

class TracedChild {
 public:
  // A system call a thread of the child is entering.
  struct Call {
    pid_t thread;
    long number;
    std::array<uint64_t, 6> args;
  };

  // Starts `argv` (argv[0] the program's path) with `env` (NAME=VALUE) over
  // this process's environment, and SIGINT ignored when `sigint_ignored`,
  // as a shell starts a background job; held before its first instruction.
  explicit TracedChild(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                       bool sigint_ignored = false);
  ~TracedChild();  // kills and reaps a child still there
  TracedChild(const TracedChild&) = delete;
  TracedChild& operator=(const TracedChild&) = delete;

  // Empty when the child runs traced; else why not (ptrace refused here:
  // a container's seccomp profile, yama's ptrace_scope), for a skip.
  const std::string& refused() const { return refused_; }

  // Runs the child until one of its threads enters a system call that
  // `at` accepts, and holds it there; false when the child ended first
  // (its wait status then in status()).
  bool run_until(const std::function<bool(const Call&)>& at);
  // The path a file descriptor of the child was opened with (open, openat,
  // creat), or "" for one opened otherwise or closed.
  std::string path_of(uint64_t fd) const;
  // The number of renames (rename, renameat, renameat2) the child entered.
  int renames() const { return renames_; }

  // Sends `signals` to the child in turn, lets every thread go untraced
  // and returns the child's wait status once it ends (-1 when the guard
  // had to kill it).
  int release(std::initializer_list<int> signals = {});
  int status() const { return status_; }

 private:
  void resume(pid_t thread, int sig);
  void seen_exit(pid_t thread, int64_t value);
  std::string string_at(pid_t thread, uint64_t address) const;
  void guard();

  pid_t pid_ = -1;
  int status_ = -1;
  bool ended_ = false, guard_fired_ = false;
  std::string refused_;
  pid_t held_ = -1;                      // the thread run_until stopped at
  std::set<pid_t> threads_;              // every thread seen so far
  std::map<pid_t, std::pair<long, std::string>> entering_;  // call and its path per thread
  std::map<uint64_t, std::string> paths_;
  int renames_ = 0;
  std::thread guard_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool stop_guard_ = false;
};

}  // namespace ecg::test
