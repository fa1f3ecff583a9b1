/*
 * Script calls append closures to steps_, and nothing runs until the program waits. wait takes
 * steps from the front, input steps leave events in pending_, and poll hands those out in order.
 * Pointer steps change a shared position and button state, then queue that whole state as one
 * event. The script moves on only once pending_ is empty, so the program must drain poll between
 * waits.
 */
#include "platform/headless/headless.h"

#include <utility>

#include "platform/graphics.h"
#include "platform/png/png.h"

namespace platform {

namespace {

Event key_event(int code, bool extended) {
  Event ev;
  ev.kind = EventKind::key;
  ev.key = code;
  ev.extended = extended;
  return ev;
}

}  // namespace

HeadlessBackend& HeadlessBackend::key(int code) {
  push([code](HeadlessBackend& b) { b.pending_.push_back(key_event(code, false)); });
  return *this;
}

HeadlessBackend& HeadlessBackend::ext_key(int scan) {
  push([scan](HeadlessBackend& b) { b.pending_.push_back(key_event(scan, true)); });
  return *this;
}

HeadlessBackend& HeadlessBackend::move(int x, int y) {
  push([x, y](HeadlessBackend& b) {
    b.px_ = x;
    b.py_ = y;
    b.push_pointer();
  });
  return *this;
}

HeadlessBackend& HeadlessBackend::down(unsigned button_bits) {
  push([button_bits](HeadlessBackend& b) {
    b.buttons_ |= button_bits;
    b.push_pointer();
  });
  return *this;
}

HeadlessBackend& HeadlessBackend::up() {
  push([](HeadlessBackend& b) {
    b.buttons_ = 0;
    b.push_pointer();
  });
  return *this;
}

// Press and release are two steps, so a wait falls between them and the program can see the button
// down. The release clears every button, including one an earlier down() left held.
HeadlessBackend& HeadlessBackend::click(int x, int y) {
  push([x, y](HeadlessBackend& b) {
    b.px_ = x;
    b.py_ = y;
    b.buttons_ |= 1;
    b.push_pointer();
  });
  return up();
}

HeadlessBackend& HeadlessBackend::type(const std::string& line) {
  push([line](HeadlessBackend& b) {
    // The cast keeps bytes above 127 positive where char is signed. The whole line is queued by
    // one step, so one wait delivers it all.
    for (char c : line) b.pending_.push_back(key_event(static_cast<unsigned char>(c), false));
    b.pending_.push_back(key_event(13, false));
  });
  return *this;
}

HeadlessBackend& HeadlessBackend::passes(int n) {
  for (int k = 0; k < n; ++k) push([](HeadlessBackend&) {});
  return *this;
}

HeadlessBackend& HeadlessBackend::snap(const std::string& png_path) {
  push_instant([png_path](HeadlessBackend& b) {
    if (!write_png(png_path, screen())) b.failed_snaps_.push_back(png_path);
  });
  return *this;
}

HeadlessBackend& HeadlessBackend::call(std::function<void()> fn) {
  push_instant([fn = std::move(fn)](HeadlessBackend&) { fn(); });
  return *this;
}

void HeadlessBackend::push_pointer() {
  Event ev;
  ev.kind = EventKind::pointer;
  ev.x = px_;
  ev.y = py_;
  // Without a pointer the position is still reported, but no button ever is.
  ev.buttons = pointer_present_ ? buttons_ : 0;
  pending_.push_back(ev);
}

bool HeadlessBackend::open() {
  opened_ = true;
  closed_ = false;
  return true;
}

void HeadlessBackend::present(const Framebuffer&) { ++presents_; }

bool HeadlessBackend::poll(Event& ev) {
  if (pending_.empty()) return false;
  ev = pending_.front();
  pending_.pop_front();
  return true;
}

void HeadlessBackend::wait(int) {
  ++waits_;
  if (!pending_.empty()) return;
  // Snapshots and callbacks take no time; the first step that is input (or
  // an idle pass) ends this wait.
  while (!steps_.empty()) {
    // The step is moved out and popped before it runs, so a callback may call drop_script() or
    // append steps without destroying the closure being run.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    step.run(*this);
    if (!step.instant) return;
  }
  // Reached when the script is empty or only instant steps were left, which have then run.
  Event ev;
  ev.kind = EventKind::quit;
  ev.reason = QuitReason::script_end;
  pending_.push_back(ev);
}

void HeadlessBackend::close() {
  if (opened_) closed_ = true;
  opened_ = false;
}

}  // namespace platform
