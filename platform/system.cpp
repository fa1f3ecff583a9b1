#include "platform/system.h"

#include <chrono>
#include <ctime>
#include <deque>
#include <thread>

#include "platform/graphics.h"

namespace platform {

void Backend::sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

// One display frame: the longest a pass waits while a button is held down.
constexpr int frame_ms = 16;

Backend* active = nullptr;
std::deque<int> keys;
PointerState ptr;
QuitReason quit = QuitReason::none;
uint64_t presented_generation = ~uint64_t{0};
bool time_fixed = false;
long fixed_seconds = 0;
uint32_t generator = 1;
Reading now_reading = Reading::menu;

// With a button down a pass comes every frame, as a held button is a state
// the loops may act on over time; otherwise only the next event matters.
int idle_wait() { return ptr.buttons != 0 ? frame_ms : wait_forever; }

}  // namespace

void attach(Backend* b) {
  active = b;
  presented_generation = ~uint64_t{0};
}

Backend* backend() { return active; }

void pump() {
  if (!active) return;
  Event ev;
  while (active->poll(ev)) {
    switch (ev.kind) {
      case EventKind::key:
        if (ev.extended) {
          keys.push_back(0);
          keys.push_back(ev.key & 0xff);
        } else {
          keys.push_back(ev.key & 0xff);
        }
        break;
      case EventKind::pointer:
        ptr = PointerState{ev.x, ev.y, ev.buttons};
        break;
      case EventKind::quit:
        request_quit(ev.reason == QuitReason::none ? QuitReason::closed : ev.reason);
        break;
    }
  }
}

bool kbhit() {
  pump();
  return quit == QuitReason::none && !keys.empty();
}

Reading reading() { return now_reading; }
ReadingGuard::ReadingGuard(Reading r) : before_(now_reading) { now_reading = r; }
ReadingGuard::~ReadingGuard() { now_reading = before_; }

int getch() {
  // A key read inside a typed line is part of that line.
  const ReadingGuard reading(now_reading == Reading::menu ? Reading::key : now_reading);
  for (;;) {
    pump();
    if (quit != QuitReason::none || !active) return 0;
    if (!keys.empty()) {
      int k = keys.front();
      keys.pop_front();
      return k;
    }
    present();
    active->wait(idle_wait());
  }
}

void clear_keys() { keys.clear(); }

PointerState pointer() { return ptr; }

void present() {
  if (!active) return;
  const Framebuffer& fb = screen();
  if (fb.generation() == presented_generation) return;
  presented_generation = fb.generation();
  active->present(fb);
}

void end_pass() {
  present();
  pump();
  if (!active || quit != QuitReason::none || !keys.empty()) return;
  active->wait(idle_wait());
}

void working(long done, long total) {
  if (active && quit == QuitReason::none) active->working(done, total);
}

void delay(int ms) {
  present();
  if (active && quit == QuitReason::none) active->sleep(ms);
}

bool quit_requested() { return quit != QuitReason::none; }
QuitReason quit_reason() { return quit; }
void request_quit(QuitReason why) {
  if (quit == QuitReason::none) quit = why;
}
void clear_quit() {
  quit = QuitReason::none;
  ptr = PointerState{};
}

long time() { return time_fixed ? fixed_seconds : static_cast<long>(std::time(nullptr)); }
void set_fixed_time(long seconds) {
  time_fixed = true;
  fixed_seconds = seconds;
}
void clear_fixed_time() { time_fixed = false; }

// The linear congruential generator of the C standard's example: small,
// seedable and the same on every platform.
void srand(unsigned seed) { generator = seed; }
unsigned rand_state() { return generator; }

int rand() {
  generator = generator * 1103515245u + 12345u;
  return static_cast<int>((generator / 65536u) % 32768u);
}

int random(int n) {
  // r * n / 32768 in 32-bit arithmetic, the product wrapping as it would.
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(rand()) * static_cast<uint32_t>(n));
  return product / 32768;
}

}  // namespace platform
