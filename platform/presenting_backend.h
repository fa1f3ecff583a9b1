// What the window and the browser backends share between the program and
// their host: the screen staged for showing (staged_screen.h), the input
// queue with its click hold-back (input_queue.h), and the pass bookkeeping
// around the host's own input. Every wait ends a pass and every pause ends
// one as a pause, which is what lets held events out; poll hands on what
// the host has taken into the queue. A backend supplies the host's side:
// taking its pending input, waiting for more, pausing.
#pragma once

#include "platform/backend.h"
#include "platform/input_queue.h"
#include "platform/staged_screen.h"

namespace platform {

class PresentingBackend : public Backend {
 public:
  // Takes the host's pending input, then hands on the next event.
  bool poll(Event& ev) final;
  // Ends the pass (while open), then waits for the host's input.
  void wait(int timeout_ms) final;
  // Ends a pass as a pause, then pauses for ms; input that arrives
  // meanwhile stays queued.
  void sleep(int ms) final;

 protected:
  // Moves what the host has pending into queue_.
  virtual void take_input() = 0;
  // Blocks until input is pending or timeout_ms passes (negative: no
  // timeout), as Backend::wait describes.
  virtual void wait_for_input(int timeout_ms) = 0;
  virtual void pause(int ms) = 0;

  // The wait's timeout: one frame (16 ms) in place of none while a release
  // is held back, since only the next pass lets it out.
  int timeout_for_pass(int timeout_ms) const;

  bool opened_ = false;
  StagedScreen staged_;
  InputQueue queue_;
};

}  // namespace platform
