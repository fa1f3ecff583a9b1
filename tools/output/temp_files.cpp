/*
 * Keeps a fixed table of temporary paths that a SIGINT or SIGTERM handler removes before the
 * process ends. Tracking a path fills a slot and returns its number, which is later handed back to
 * release it. The handler can interrupt at any moment, so paths sit in static arrays and an atomic
 * state marks the slots it may read.
 */
#include "tools/output/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace ecg::output {

namespace {

constexpr int slots = 256;
constexpr std::size_t path_max = 4096;
// A claimed slot is still being filled; the handler skips it and so never acts on half a path.
enum : int { free_slot, claimed, tracked };

struct Slot {
  std::atomic<int> state{free_slot};
  bool folder = false;
  char path[path_max];
};
Slot table[slots];
struct sigaction previous_int, previous_term;

// Removes the plain files in a folder, then the folder, with system calls
// only (readdir may allocate).
void remove_folder(const char* path) {
  // O_NOFOLLOW keeps a link at this path from leading the deletion into another folder.
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        struct Entry {
          uint64_t ino;
          int64_t off;
          unsigned short reclen;
          unsigned char type;
          char name[1];
        };
        const auto* e = reinterpret_cast<const Entry*>(buf + at);
        // Subfolders, "." and ".." are skipped; if a subfolder remains, the final rmdir fails and
        // the folder stays.
        if (e->type != DT_DIR) ::unlinkat(fd, e->name, 0);
        at += e->reclen;
      }
    }
    ::close(fd);
  }
  ::rmdir(path);
}

void on_signal(int sig) {
  for (Slot& s : table)
    if (s.state.load() == tracked) {
      if (s.folder) remove_folder(s.path);
      else ::unlink(s.path);
    }
  // Then end as the signal would have, through whatever handled it before.
  ::sigaction(sig, sig == SIGINT ? &previous_int : &previous_term, nullptr);
  ::raise(sig);
}

void install() {
  struct sigaction a {};
  a.sa_handler = on_signal;
  sigemptyset(&a.sa_mask);
  a.sa_flags = SA_RESETHAND;
  ::sigaction(SIGINT, &a, &previous_int);
  ::sigaction(SIGTERM, &a, &previous_term);
  // A program that ignores a signal keeps ignoring it.
  if (previous_int.sa_handler == SIG_IGN) ::sigaction(SIGINT, &previous_int, nullptr);
  if (previous_term.sa_handler == SIG_IGN) ::sigaction(SIGTERM, &previous_term, nullptr);
}

// Returns -1 when the path with its terminator exceeds 4096 bytes or all slots are taken; such a
// path is not removed on a signal.
int track(const std::string& path, bool folder) {
  static std::once_flag once;
  std::call_once(once, install);
  if (path.size() >= path_max) return -1;
  for (int i = 0; i < slots; ++i) {
    // Reset each round, because a failed exchange overwrites it with the slot's actual state.
    int expected = free_slot;
    if (!table[i].state.compare_exchange_strong(expected, claimed)) continue;
    std::memcpy(table[i].path, path.c_str(), path.size() + 1);
    table[i].folder = folder;
    table[i].state.store(tracked);
    return i;
  }
  return -1;
}

}  // namespace

int track_temp_file(const std::string& path) { return track(path, false); }
int track_temp_folder(const std::string& path) { return track(path, true); }

// Accepts the -1 of a failed track and does nothing; the file itself is left alone.
void forget_temp_file(int slot) {
  if (slot >= 0 && slot < slots) table[slot].state.store(free_slot);
}

}  // namespace ecg::output
