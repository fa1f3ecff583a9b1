/*
 * Holds one listener for the process; message_shown calls it synchronously, or does nothing while
 * it is empty.
 */
#include "state/messages.h"

#include <utility>

namespace ecg {

namespace {
MessageListener listener;
}

void set_message_listener(MessageListener l) { listener = std::move(l); }

void message_shown(const std::string& message) {
  if (listener) listener(message);
}

}  // namespace ecg
