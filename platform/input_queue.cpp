#include "platform/input_queue.h"

namespace platform {

void InputQueue::push(const Event& ev) {
  if (!held_.empty()) {
    held_.push_back(ev);
    return;
  }
  if (ev.kind == EventKind::pointer) {
    const unsigned released = queued_buttons_ & ~ev.buttons;
    if (released & fresh_presses_) {
      held_.push_back(ev);
      return;
    }
    const unsigned pressed = ev.buttons & ~queued_buttons_;
    if (pressed) {
      fresh_presses_ |= pressed;
      // Taken in the middle of a pass, the press must also last the next one.
      passes_to_hold_ = drained_since_wait_ ? 2 : 1;
    }
    queued_buttons_ = ev.buttons;
  }
  pending_.push_back(ev);
}

bool InputQueue::take(Event& ev) {
  if (pending_.empty()) {
    drained_since_wait_ = true;
    return false;
  }
  ev = pending_.front();
  pending_.pop_front();
  return true;
}

void InputQueue::pass_ended(bool slept) {
  drained_since_wait_ = false;
  if (passes_to_hold_ > 0) --passes_to_hold_;
  // A pause means the program has acted on the press already.
  if (slept) passes_to_hold_ = 0;
  if (passes_to_hold_ > 0) return;
  fresh_presses_ = 0;
  if (held_.empty()) return;
  std::deque<Event> later;
  later.swap(held_);
  for (const Event& ev : later) push(ev);
}

void InputQueue::clear() {
  pending_.clear();
  held_.clear();
  queued_buttons_ = 0;
  fresh_presses_ = 0;
  passes_to_hold_ = 0;
  drained_since_wait_ = false;
}

}  // namespace platform
