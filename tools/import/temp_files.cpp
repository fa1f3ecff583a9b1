/*
 * Keeps a fixed table of temporary file paths so that an interrupt or termination signal unlinks
 * those files before the process ends. A slot goes from free to claimed to tracked, and the
 * handler acts on tracked slots only, since a claimed one may hold a half-written path. The first
 * tracking call installs the handlers, and the number it returns later frees the slot.
 */
#include "tools/import/temp_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace ecg::import {

namespace {

constexpr int slots = 256;
constexpr std::size_t path_max = 4096;
enum : int { free_slot, claimed, tracked };

struct Slot {
  std::atomic<int> state{free_slot};
  char path[path_max];
};
Slot table[slots];
struct sigaction previous_int, previous_term;

void on_signal(int sig) {
  for (Slot& s : table)
    if (s.state.load() == tracked) ::unlink(s.path);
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

}  // namespace

int track_temp_file(const std::string& path) {
  static std::once_flag once;
  std::call_once(once, install);
  // The terminating zero needs a place too, so 4095 bytes is the longest path accepted;
  // forget_temp_file ignores the -1.
  if (path.size() >= path_max) return -1;
  for (int i = 0; i < slots; ++i) {
    int expected = free_slot;
    if (!table[i].state.compare_exchange_strong(expected, claimed)) continue;
    std::memcpy(table[i].path, path.c_str(), path.size() + 1);
    table[i].state.store(tracked);
    return i;
  }
  return -1;
}

void forget_temp_file(int slot) {
  if (slot >= 0 && slot < slots) table[slot].state.store(free_slot);
}

}  // namespace ecg::import
