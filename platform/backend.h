// The backend contract. A backend shows the screen's framebuffer and delivers
// input; it draws nothing itself. The program never waits anywhere else, so
// each backend (window, headless, browser canvas) is these operations alone.
//
//   open()           make the window or scripted session ready
//   present(fb)      show the framebuffer (called only when it changed)
//   poll(ev)         take the next pending event, false when none is pending
//   wait(timeout_ms) block until an event is pending or the timeout passes;
//                    the program calls it when a pass found nothing to do.
//                    A negative timeout (wait_forever) means no timeout: the
//                    program passes it when nothing is held and no timed step
//                    is due, so an idle program does not wake. A backend that
//                    itself has something due (a frame held back by a frame
//                    limit, a click's release held back for the next pass)
//                    returns when that is due, as if the timeout were short.
//   sleep(ms)        pause the program for ms milliseconds; events that
//                    arrive meanwhile stay pending (a scripted backend takes
//                    one step of its script instead: its time is the script's)
//   close()          end the window; later calls do nothing
//   pointer          whether a pointer device exists, and its visibility
//   working(d, t)    long work has done d of t steps (t 0 when not known);
//                    a backend may show it and let its host run (nothing by
//                    default)
//
// Keys: printable keys and Enter (13), Backspace (8), Escape (27) arrive as
// their code; arrow and function keys as `extended` with the PC scan code
// (left 75, right 77, up 72, down 80, F1 59 ...).
#pragma once

#include <cstdint>

#include "platform/framebuffer.h"

namespace platform {

inline constexpr int wait_forever = -1;  // Backend::wait without a timeout

enum class EventKind { key, pointer, quit };

// Why input ended: the user closed the window (or the process was asked to
// end), or a scripted session ran out of script.
enum class QuitReason { none, closed, script_end };

struct Event {
  EventKind kind = EventKind::key;
  int key = 0;            // EventKind::key: the code
  bool extended = false;  // EventKind::key: `key` is a scan code
  int x = 0, y = 0;       // EventKind::pointer: logical screen pixels
  unsigned buttons = 0;   // EventKind::pointer: bit 0 left, 1 right, 2 middle
  QuitReason reason = QuitReason::none;  // EventKind::quit
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool open() = 0;
  virtual void present(const Framebuffer& fb) = 0;
  virtual bool poll(Event& ev) = 0;
  virtual void wait(int timeout_ms) = 0;
  virtual void sleep(int ms);
  virtual void close() = 0;
  virtual bool has_pointer() const = 0;
  virtual void show_pointer(bool visible) = 0;
  virtual void working(long /*done*/, long /*total*/) {}
};

}  // namespace platform
