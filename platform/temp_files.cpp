#include "platform/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

constexpr int slots = 256;
constexpr std::size_t path_max = 4096;
enum : int { free_slot, making, tracked };

struct Slot {
  std::atomic<int> state{free_slot};
  bool folder = false;
  char path[path_max];
};
Slot table[slots];
struct sigaction previous_int, previous_term;
// Set by the first signal that ends the program: from then on no file is
// made.
std::atomic<bool> ending{false};

// The folder entries as the getdents64 system call returns them.
#if defined(__GLIBC__)
using Entry = struct dirent64;
long read_entries(int fd, char* buf, std::size_t n) { return ::getdents64(fd, buf, n); }
#else
using Entry = struct dirent;
long read_entries(int fd, char* buf, std::size_t n) { return ::getdents(fd, reinterpret_cast<Entry*>(buf), n); }
#endif

// Removes the plain files in a folder, then the folder, with system calls
// only (readdir may allocate).
void remove_folder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) {
    alignas(Entry) char buf[4096];
    for (;;) {
      const long n = read_entries(fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* e = reinterpret_cast<const Entry*>(buf + at);
        if (e->d_type != DT_DIR) ::unlinkat(fd, e->d_name, 0);
        at += e->d_reclen;
      }
    }
    ::close(fd);
  }
  ::rmdir(path);
}

void on_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const struct sigaction& before = sig == SIGINT ? previous_int : previous_term;
  // A program with a handler of its own goes on after the signal, and its
  // files are still its own to finish or remove.
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(sig, info, context);
    errno = saved_errno;
    return;
  }
  if (before.sa_handler != SIG_DFL) {
    before.sa_handler(sig);
    errno = saved_errno;
    return;
  }
  // Every slot taken after this sees `ending` and makes nothing; one that
  // is being made on another thread (never this one: the signals wait
  // there) is tracked or freed in a moment.
  ending.store(true);
  for (Slot& s : table) {
    int state;
    while ((state = s.state.load()) == making) {
    }
    if (state != tracked) continue;
    if (s.folder) remove_folder(s.path);
    else ::unlink(s.path);
  }
  // Then end as the signal would have.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved_errno;
}

void install_once() {
  struct sigaction a {};
  a.sa_sigaction = on_signal;
  sigemptyset(&a.sa_mask);
  sigaddset(&a.sa_mask, SIGINT);
  sigaddset(&a.sa_mask, SIGTERM);
  a.sa_flags = SA_SIGINFO | SA_RESTART;
  ::sigaction(SIGINT, &a, &previous_int);
  ::sigaction(SIGTERM, &a, &previous_term);
  // A program that ignores a signal keeps ignoring it.
  if (previous_int.sa_handler == SIG_IGN) ::sigaction(SIGINT, &previous_int, nullptr);
  if (previous_term.sa_handler == SIG_IGN) ::sigaction(SIGTERM, &previous_term, nullptr);
}

void install() {
  static std::once_flag once;
  std::call_once(once, install_once);
}

// Takes a slot and, unless a signal is ending the program, runs `make`
// on its buffer, holding `path` (at most path_max bytes), to make the file
// or folder there; the slot is tracked when `make` succeeds. The signals
// wait meanwhile on this thread, so the handler, on any thread, finds the
// name whole and the file either made or not to be made. Returns the slot,
// or -1 with errno (EINTR once a signal is ending the program, EMFILE when
// every slot is taken, else what `make` set).
template <typename Make>
int tracked_slot(const std::string& path, bool folder, Make make) {
  if (path.size() >= path_max) {
    errno = ENAMETOOLONG;
    return -1;
  }
  install();
  sigset_t both, old;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &both, &old);
  int slot = -1, error = EMFILE;
  for (int i = 0; i < slots && slot < 0; ++i) {
    int expected = free_slot;
    if (table[i].state.compare_exchange_strong(expected, making)) slot = i;
  }
  if (slot >= 0) {
    Slot& s = table[slot];
    bool made = false;
    if (ending.load()) {
      error = EINTR;
    } else {
      std::memcpy(s.path, path.c_str(), path.size() + 1);
      s.folder = folder;
      made = make(s.path);
      error = errno;
    }
    s.state.store(made ? tracked : free_slot);
    if (!made) slot = -1;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (slot < 0) errno = error;
  return slot;
}

}  // namespace

int make_temp_file(std::string& pattern, int& slot) {
  int fd = -1;
  slot = tracked_slot(pattern, false, [&fd](char* name) { return (fd = ::mkstemp(name)) >= 0; });
  if (slot < 0) return -1;
  pattern = table[slot].path;
  return fd;
}

bool make_temp_folder(std::string& pattern, int& slot) {
  slot = tracked_slot(pattern, true, [](char* name) { return ::mkdtemp(name) != nullptr; });
  if (slot < 0) return false;
  pattern = table[slot].path;
  return true;
}

int track_temp_folder(const std::string& path) {
  return tracked_slot(path, true, [](char*) { return true; });
}

void forget_temp_file(int slot) {
  if (slot >= 0 && slot < slots) table[slot].state.store(free_slot);
}

}  // namespace platform
