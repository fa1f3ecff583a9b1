// The events a backend has taken from its window system and not yet handed
// to the program, with the hold-back of a click's release.
//
// A press and its release can reach a backend in one batch (a quick tap, a
// touch): the program polls the pointer once a pass, so it would never see
// the button down. The release and everything after it are held back until a
// whole pass has seen the press (or the program paused), as the scripted
// backend's click is. Every backend that reads a real pointer uses this.
#pragma once

#include <deque>

#include "platform/backend.h"

namespace platform {

class InputQueue {
 public:
  // Queues an event, or holds it back behind a fresh press.
  void push(const Event& ev);
  // Queues an event past the hold-back (a quit must not wait for a pass).
  void push_now(const Event& ev) { pending_.push_back(ev); }
  // Takes the next event the program may see; false when none (which also
  // marks the pass as having drained the queue).
  bool take(Event& ev);
  bool has_pending() const { return !pending_.empty(); }
  // Whether events wait for a pass to end: the backend must not wait
  // without a timeout while this holds, since the next pass is what lets
  // them out.
  bool holding() const { return !held_.empty(); }
  // Called at the end of every pass (the program's wait) or pause (sleep,
  // slept = true): releases held events whose press has been seen.
  void pass_ended(bool slept);
  void clear();

 private:
  std::deque<Event> pending_;
  std::deque<Event> held_;
  unsigned queued_buttons_ = 0;  // buttons of the last pointer event queued
  unsigned fresh_presses_ = 0;   // pressed, not yet seen by a whole pass
  int passes_to_hold_ = 0;       // pass ends before held events go out
  bool drained_since_wait_ = false;  // a take found nothing since the last pass end
};

}  // namespace platform
