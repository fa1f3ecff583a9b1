/*
 * Forks a program that asks to be traced, moves it from one system-call stop to the next and shows
 * each entry to the caller's predicate. The constructor leaves the child stopped before its exec,
 * run_until drives it and may hold one thread at a call, and release detaches and waits for the
 * end. A path read at an open's entry is tied to its descriptor at the exit. ptrace takes requests
 * from the tracing thread alone, so construct, run and release on the same thread.
 */
#include "tests/support/traced_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace ecg::test {

namespace {

// How long a traced child may take before the guard kills it: far more
// than any test's program needs on a loaded machine.
constexpr auto guard_time = std::chrono::seconds(120);

bool is_open(long n) {
  return n == SYS_openat
#ifdef SYS_open
         || n == SYS_open
#endif
#ifdef SYS_creat
         || n == SYS_creat
#endif
      ;
}

bool is_rename(long n) {
  return n == SYS_renameat || n == SYS_renameat2
#ifdef SYS_rename
         || n == SYS_rename
#endif
      ;
}

// The argument holding the path of an open-like call.
int path_arg(long n) { return n == SYS_openat ? 1 : 0; }

}  // namespace

void start_as_foreground(bool sigint_ignored) {
  // An ignored signal stays ignored across exec, a handler does not: a
  // handler this process installed is kept for code that runs here.
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    const bool ignore = sig == SIGINT && sigint_ignored;
    // sa_handler means something only without SA_SIGINFO. With sigint_ignored, SIGINT becomes
    // SIG_IGN; an inherited ignored SIGTERM goes back to SIG_DFL.
    if (ignore || (now.sa_handler == SIG_IGN && !(now.sa_flags & SA_SIGINFO))) {
      struct sigaction a {};
      sigemptyset(&a.sa_mask);
      a.sa_handler = ignore ? SIG_IGN : SIG_DFL;
      ::sigaction(sig, &a, nullptr);
    }
  }
  // The mask survives exec too: a signal left blocked would stay pending in the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

TracedChild::TracedChild(const std::vector<std::string>& args, const std::vector<std::string>& extra,
                         bool sigint_ignored) {
  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Names are compared up to '=': an extra "HOME=/x" drops the inherited "HOME=/root". An entry
    // without '=' counts whole as its name.
    for (const std::string& s : extra) replaced = replaced || s.substr(0, s.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  // These pointers borrow from args and env, so neither may change before the fork.
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Carries the errno of a failed PTRACE_TRACEME from the child to the constructor.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    refused_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(report[0]);
    start_as_foreground(sigint_ignored);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
      const int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
      // run and flush a second time.
      _exit(126);
    }
    ::raise(SIGSTOP);
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; this shows as an ended child with exit code 127, not in
    // refused_.
    _exit(127);
  }
  ::close(report[1]);
  if (pid_ < 0) {
    refused_ = std::string("fork: ") + std::strerror(errno);
    ::close(report[0]);
    return;
  }
  int st = 0;
  ::waitpid(pid_, &st, __WALL);
  if (!WIFSTOPPED(st)) {
    // The child has ended: its end of the pipe is closed.
    int e = 0;
    const bool told = ::read(report[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e);
    ::close(report[0]);
    ended_ = true;
    status_ = st;
    refused_ = std::string("ptrace(PTRACE_TRACEME) refused: ") + (told ? std::strerror(e) : "the child ended");
    return;
  }
  ::close(report[0]);
  // TRACESYSGOOD sets bit 7 in the signal of a system-call stop, telling it from a real SIGTRAP.
  // EXITKILL ends the child if the tracer dies.
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, reinterpret_cast<void*>(options)) != 0) {
    refused_ = std::string("ptrace(PTRACE_SETOPTIONS) refused: ") + std::strerror(errno);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, __WALL);
    ended_ = true;
    return;
  }
  threads_.insert(pid_);
  held_ = pid_;
  // Started last, so a refused child has no guard thread.
  guard_ = std::thread([this] { guard(); });
}

TracedChild::~TracedChild() {
  // After a failed fork pid_ is -1, and kill(-1) would signal every process this one may signal.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    for (pid_t t; (t = ::waitpid(-1, &st, __WALL)) > 0;)
      if (t == pid_ && (WIFEXITED(st) || WIFSIGNALED(st))) break;
  }
  if (guard_.joinable()) {
    {
      // Set under the mutex, so the guard can't miss the wake-up between testing the flag and
      // sleeping.
      std::lock_guard lock(mutex_);
      stop_guard_ = true;
    }
    done_.notify_all();
    guard_.join();
  }
}

void TracedChild::guard() {
  std::unique_lock lock(mutex_);
  if (!done_.wait_for(lock, guard_time, [this] { return stop_guard_; })) {
    guard_fired_ = true;
    ::kill(pid_, SIGKILL);
  }
}

void TracedChild::resume(pid_t thread, int sig) {
  ::ptrace(PTRACE_SYSCALL, thread, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
}

std::string TracedChild::string_at(pid_t thread, uint64_t address) const {
  // /proc/TID/mem reads across pages; a tracer may read it.
  const int fd = ::open(("/proc/" + std::to_string(thread) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string s;
  char buf[256];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(address + s.size()));
    if (n <= 0) break;
    const void* end = std::memchr(buf, 0, static_cast<std::size_t>(n));
    s.append(buf, end ? static_cast<const char*>(end) - buf : n);
    // Full reads without a terminator end after 33 chunks, at 8448 bytes: 32 chunks make 8192,
    // which is not above the limit.
    if (end || s.size() > 8192) break;
  }
  ::close(fd);
  return s;
}

// The descriptor is known only now, the path only from the entry: an openat returning 5 files its
// path under 5, a negative result files nothing.
void TracedChild::seen_exit(pid_t thread, int64_t value) {
  const auto it = entering_.find(thread);
  if (it == entering_.end()) return;
  if (is_open(it->second.first) && value >= 0) paths_[static_cast<uint64_t>(value)] = it->second.second;
  entering_.erase(it);
}

std::string TracedChild::path_of(uint64_t fd) const {
  const auto it = paths_.find(fd);
  return it == paths_.end() ? std::string() : it->second;
}

bool TracedChild::run_until(const std::function<bool(const Call&)>& at) {
  if (ended_ || !refused_.empty()) return false;
  // Signal 0 drops the SIGSTOP the child raised, so the first run goes on to the execve, which the
  // predicate sees as well.
  if (held_ > 0) resume(held_, 0);
  held_ = -1;
  for (;;) {
    int st = 0;
    const pid_t t = ::waitpid(-1, &st, __WALL);
    if (t < 0) return false;
    if (WIFEXITED(st) || WIFSIGNALED(st)) {
      threads_.erase(t);
      if (t == pid_) {
        ended_ = true;
        status_ = st;
        return false;
      }
      continue;
    }
    if (!WIFSTOPPED(st)) continue;
    const int sig = WSTOPSIG(st);
    // SIGTRAP is 5, so a system-call stop reads 0x85.
    if (sig == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ::ptrace(PTRACE_GET_SYSCALL_INFO, t, reinterpret_cast<void*>(sizeof info), &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        const long n = static_cast<long>(info.entry.nr);
        Call call{t, n, {}};
        for (int i = 0; i < 6; ++i) call.args[static_cast<std::size_t>(i)] = info.entry.args[i];
        std::string path;
        if (is_open(n)) path = string_at(t, call.args[static_cast<std::size_t>(path_arg(n))]);
        // Dropped at entry: once the close runs, another thread may be given the same number. The
        // predicate already gets "" for it.
        if (n == SYS_close) paths_.erase(call.args[0]);
        // Counted at entry, so a rename that then fails counts, as does the one being held.
        if (is_rename(n)) ++renames_;
        entering_[t] = {n, path};
        if (at(call)) {
          held_ = t;
          return true;
        }
      } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
        seen_exit(t, info.exit.rval);
      }
      resume(t, 0);
    } else if (st >> 16 != 0) {
      resume(t, 0);  // a clone or exec event
    } else if (sig == SIGSTOP && !threads_.count(t)) {
      // Passing this SIGSTOP on would stop the whole child; threads_ tells it from one sent to a
      // known thread.
      threads_.insert(t);  // the first stop of a new thread
      resume(t, 0);
    } else {
      threads_.insert(t);
      resume(t, sig);  // a signal for the child: delivered
    }
  }
}

int TracedChild::release(std::initializer_list<int> signals) {
  if (!refused_.empty()) return -1;
  if (!ended_) {
    // Sent while the held thread is still stopped, so they are pending before its call proceeds.
    for (int sig : signals) ::kill(pid_, sig);
    if (held_ > 0) ::ptrace(PTRACE_DETACH, held_, nullptr, nullptr);
    held_ = -1;
    // Each thread goes at its next stop, with the signal it stopped for.
    for (;;) {
      int st = 0;
      const pid_t t = ::waitpid(-1, &st, __WALL);
      if (t < 0) break;
      if (WIFEXITED(st) || WIFSIGNALED(st)) {
        if (t == pid_) {
          ended_ = true;
          status_ = st;
          break;
        }
        continue;
      }
      if (!WIFSTOPPED(st)) continue;
      const int sig = WSTOPSIG(st);
      // SIGINT is passed on; system-call stops, ptrace events and a new thread's first SIGSTOP
      // belong to the tracing and are dropped.
      const bool passes_on = sig != (SIGTRAP | 0x80) && st >> 16 == 0 && !(sig == SIGSTOP && !threads_.count(t));
      threads_.insert(t);
      ::ptrace(PTRACE_DETACH, t, nullptr, reinterpret_cast<void*>(static_cast<long>(passes_on ? sig : 0)));
    }
  }
  {
    std::lock_guard lock(mutex_);
    stop_guard_ = true;
  }
  done_.notify_all();
  if (guard_.joinable()) guard_.join();
  // The join above makes guard_fired_ readable without the lock. The status is the raw wait value:
  // exit code 3 gives 768.
  return guard_fired_ ? -1 : status_;
}

}  // namespace ecg::test
