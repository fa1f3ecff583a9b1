/*
 * Notes go straight to one sink shared by the whole program, on the caller's thread.
 */
#include "platform/notes.h"

#include <cstdio>

namespace platform {

namespace {
NoteSink sink;
}

void set_note_sink(NoteSink s) { sink = std::move(s); }

bool noting() { return static_cast<bool>(sink); }

void note(std::string_view kind, std::string_view json) {
  if (sink) sink(kind, json);
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass the test for control characters
    // without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 32) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + '"';
}

}  // namespace platform
