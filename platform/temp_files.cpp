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
enum : int { free_slot, claimed, tracked };

struct Slot {
  std::atomic<int> state{free_slot};
  bool folder = false;
  char path[path_max];
};
Slot table[slots];
struct sigaction previous_int, previous_term;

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
  const struct sigaction& before = sig == SIGINT ? previous_int : previous_term;
  // A program with a handler of its own goes on after the signal, and its
  // files are still its own to finish or remove.
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(sig, info, context);
    return;
  }
  if (before.sa_handler != SIG_DFL) {
    before.sa_handler(sig);
    return;
  }
  for (Slot& s : table)
    if (s.state.load() == tracked) {
      if (s.folder) remove_folder(s.path);
      else ::unlink(s.path);
    }
  // Then end as the signal would have.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install() {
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

// A free slot, the handlers installed the first time; -1 when all are taken.
int claim() {
  static std::once_flag once;
  std::call_once(once, install);
  for (int i = 0; i < slots; ++i) {
    int expected = free_slot;
    if (table[i].state.compare_exchange_strong(expected, claimed)) return i;
  }
  return -1;
}

int track(const std::string& path, bool folder) {
  const int i = path.size() < path_max ? claim() : -1;
  if (i < 0) return -1;
  std::memcpy(table[i].path, path.c_str(), path.size() + 1);
  table[i].folder = folder;
  table[i].state.store(tracked);
  return i;
}

// The name is made in the table itself: mkstemp and mkdtemp write it into
// the slot's buffer, so a signal at any moment after the file exists finds
// it (before, the buffer names nothing yet and the unlink does nothing).
int make_tracked(std::string& pattern, bool folder, int& slot) {
  slot = pattern.size() < path_max ? claim() : -1;
  if (slot < 0) {  // a full table: made, but removed only by its owner
    if (folder) return ::mkdtemp(pattern.data()) ? 0 : -1;
    return ::mkstemp(pattern.data());
  }
  Slot& s = table[slot];
  std::memcpy(s.path, pattern.c_str(), pattern.size() + 1);
  s.folder = folder;
  s.state.store(tracked);
  const int fd = folder ? (::mkdtemp(s.path) ? 0 : -1) : ::mkstemp(s.path);
  if (fd < 0) {
    const int e = errno;
    s.state.store(free_slot);
    slot = -1;
    errno = e;
    return -1;
  }
  pattern = s.path;
  return fd;
}

}  // namespace

int make_temp_file(std::string& pattern, int& slot) { return make_tracked(pattern, false, slot); }
bool make_temp_folder(std::string& pattern, int& slot) { return make_tracked(pattern, true, slot) == 0; }

int track_temp_folder(const std::string& path) { return track(path, true); }

void forget_temp_file(int slot) {
  if (slot >= 0 && slot < slots) table[slot].state.store(free_slot);
}

}  // namespace platform
