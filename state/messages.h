// The messages the program shows about a problem ("Cannot open NAME", "No
// ECG record in default.dat"). Each screen draws its own; it also passes the
// text here, so that a listener (the batch tool playing a lesson) hears it.
#pragma once

#include <functional>
#include <string>

namespace ecg {

using MessageListener = std::function<void(const std::string& message)>;

// Replaces the listener; an empty one hears nothing (the window program).
void set_message_listener(MessageListener listener);

// Called by a screen as it shows `message`.
void message_shown(const std::string& message);

}  // namespace ecg
