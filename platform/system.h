// Keyboard, pointer, timing and random-number services over the attached
// backend. Everything that waits goes through Backend::wait, so the program
// idles instead of spinning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform {

// The backend all services use; nullptr detaches it.
void attach(Backend* backend);
Backend* backend();

// Takes every pending backend event into the key queue and pointer state.
void pump();

// Keys: kbhit tests without waiting; getch waits for one key. An arrow or
// function key reads as 0, then its scan code. Once input has ended
// (quit_requested) kbhit gives false and getch gives 0 at once.
bool kbhit();
int getch();
// What the program is reading: nothing in particular (its menus poll keys
// and the pointer), one key to go on (a message, the QRS report), or a typed
// line holding a number or a word (a file name). A backend may offer input
// to suit, as the web page does on touch devices.
enum class Reading { menu, key, number, word };
Reading reading();
// Sets what the program reads until the guard ends.
class ReadingGuard {
 public:
  explicit ReadingGuard(Reading r);
  ~ReadingGuard();
  ReadingGuard(const ReadingGuard&) = delete;
  ReadingGuard& operator=(const ReadingGuard&) = delete;

 private:
  Reading before_;
};

// Drops queued keys (used only by tests and the batch tool between runs).
void clear_keys();

// The pointer as last reported: logical screen pixels, buttons bit 0 left.
struct PointerState {
  int x = 0, y = 0;
  unsigned buttons = 0;
};
PointerState pointer();

// Ends a pass of a polling loop: presents the screen if it changed and, when
// no key is waiting, waits for the next event: without a timeout, or for at
// most one frame while a pointer button is held down.
void end_pass();

// Presents the screen now if it changed.
void present();

// Long work calls this between its steps, `done` of `total` (total 0 when
// not known): the backend may show the progress and let its host run for a
// moment (the browser's page); input that arrives meanwhile stays queued.
void working(long done, long total);

// Waits `ms` milliseconds (through the backend, serving events meanwhile).
void delay(int ms);

// Set when the window was closed, the process asked to end, or a script ran
// out. Loops check it on every pass; waits return at once once it is set.
bool quit_requested();
QuitReason quit_reason();
void request_quit(QuitReason why);
void clear_quit();  // a new session in the same process

// Time and random numbers. time() is the calendar time in whole seconds (a
// test may fix it); rand() gives 0..32767 from a seedable generator;
// random(n) = rand() * n / 32768 in 32-bit arithmetic.
long time();
void set_fixed_time(long seconds);  // tests: time() returns this from now on
void clear_fixed_time();
void srand(unsigned seed);
// The generator's state: srand(rand_state()) goes on with the same numbers.
unsigned rand_state();
int rand();
int random(int n);

// The bare names of the regular files in `dir` that end in ".dat", in the
// directory's own order. No command interpreter is involved.
std::vector<std::string> list_dat_files(const std::string& dir = ".");

}  // namespace platform
