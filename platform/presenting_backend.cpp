/*
 * Polling refills the queue from the host first; waiting and sleeping end the pass before they
 * block.
 */
#include "platform/presenting_backend.h"

namespace platform {

namespace {

constexpr int frame_ms = 16;

}  // namespace

bool PresentingBackend::poll(Event& ev) {
  take_input();
  return queue_.take(ev);
}

void PresentingBackend::wait(int timeout_ms) {
  if (opened_) queue_.pass_ended(false);
  wait_for_input(timeout_ms);
}

void PresentingBackend::sleep(int ms) {
  queue_.pass_ended(true);
  pause(ms);
}

int PresentingBackend::timeout_for_pass(int timeout_ms) const {
  // A zero or positive timeout is kept even while events are held.
  return timeout_ms < 0 && queue_.holding() ? frame_ms : timeout_ms;
}

}  // namespace platform
