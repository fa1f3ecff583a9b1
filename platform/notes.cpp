/*
 * Keeps one process-wide listener, which note() runs on the caller's thread before returning.
 */
#include "platform/notes.h"

namespace platform {

namespace {
NoteSink sink;
}

// Replaces the previous sink; two never listen together.
void set_note_sink(NoteSink s) { sink = std::move(s); }

bool noting() { return static_cast<bool>(sink); }

void note(std::string_view kind, std::string_view json) {
  if (sink) sink(kind, json);
}

}  // namespace platform
