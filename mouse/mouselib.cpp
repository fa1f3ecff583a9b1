/*
 * Runs mouse operations through one shared register block: a method loads its inputs into `regs`,
 * `call` adds the service number, and `mouse_driver` leaves the answers in the same registers. The
 * driver keeps its own status between calls and takes the pointer from the platform backend. A
 * reset (service 0) has to come first: until one finds a pointer, show and hide do nothing and
 * position reads as zeros.
 */
#include "mouse/mouselib.h"

#include "platform/console.h"
#include "platform/system.h"

namespace ecg {

REGS regs{};
mouse cat;

namespace {

DriverStatus status;
void (*trace_fn)(uint16_t) = nullptr;

void call(uint16_t service) {
  regs.ax = service;
  mouse_driver(regs);
}

}  // namespace

void mouse_driver(REGS& r) {
  if (trace_fn) trace_fn(r.ax);
  platform::Backend* be = platform::backend();
  // Looked up afresh on every call, so a backend that goes away or a disable takes effect at once;
  // a reset clears the disable.
  const bool present = be != nullptr && be->has_pointer() && !status.disabled;
  switch (r.ax) {
    case 0:  // reset and status
      status.installed = be != nullptr && be->has_pointer();
      status.disabled = false;
      status.visible = false;
      if (be) be->show_pointer(false);
      r.ax = status.installed ? 0xFFFF : 0;
      r.bx = status.installed ? 3 : 0;
      break;
    case 1:  // show
      if (present && status.installed) {
        status.visible = true;
        be->show_pointer(true);
      }
      break;
    case 2:  // hide
      if (present && status.installed) {
        status.visible = false;
        be->show_pointer(false);
      }
      break;
    case 3: {  // position and buttons
      if (present && status.installed) {
        platform::pump();
        const platform::PointerState p = platform::pointer();
        r.cx = static_cast<uint16_t>(p.x);
        r.dx = static_cast<uint16_t>(p.y);
        r.bx = static_cast<uint16_t>(p.buttons & 7);
      } else {
        r.cx = r.dx = r.bx = 0;
      }
      break;
    }
    case 9:   // graphics pointer shape: the system cursor stays as it is
    case 10:  // text pointer: no text mode here
      break;
    case 20: {  // exchange event handler: none is ever called
      // The new mask is kept and the old one handed back.
      const auto old_mask = static_cast<uint16_t>(status.event_mask);
      status.event_mask = r.cx;
      r.cx = old_mask;
      r.bx = r.dx = 0;
      break;
    }
    case 31:  // disable
      if (status.installed) {
        status.visible = false;
        if (be) be->show_pointer(false);
      }
      // `installed` stays as it was, but `present` is now false until the next reset.
      status.disabled = true;
      break;
    default:
      break;
  }
}

DriverStatus driver_status() { return status; }
void set_driver_trace(void (*trace)(uint16_t)) { trace_fn = trace; }
// The trace function stays set.
void reset_driver() {
  status = DriverStatus{};
  regs = REGS{};
}

mouse::~mouse() {
  // Hide goes before disable, because a disabled driver ignores service 2.
  call(2);
  call(31);
}

void mouse::mouse_enable() {
  call(0);
  if (regs.ax == 0) {
    platform::cout("\n Mouse Not Found");
    platform::cout("\n Use The Keyboard...");
    platform::getch();
  }
  regs.cx = 0;
  call(20);
}

void mouse::mouse_show() { call(1); }
void mouse::mouse_hide() { call(2); }

void mouse::mouse_show_gra() {
  regs.bx = 1;
  call(9);
}

void mouse::mouse_show_text() { call(10); }

int mouse::check_mouse_click() {
  call(3);
  // Left and right together give 3, which counts as no click.
  return regs.bx == 1 ? 1 : 0;
}

// Polls anew, so x and y read one after the other may belong to different moments.
int mouse::mouse_x() {
  call(3);
  return static_cast<int16_t>(regs.cx);
}

int mouse::mouse_y() {
  call(3);
  return static_cast<int16_t>(regs.dx);
}

int mouse::track_mouse(int x0, int y0, int disx, int disy) {
  call(3);
  const auto px = static_cast<uint16_t>(regs.cx);
  const auto py = static_cast<uint16_t>(regs.dx);
  // A left edge of -5 becomes 65531; with a width of 20 the right edge is 15, and no position
  // matches.
  const auto left = static_cast<uint16_t>(x0);
  const auto top = static_cast<uint16_t>(y0);
  const auto right = static_cast<uint16_t>(x0 + disx);
  const auto bottom = static_cast<uint16_t>(y0 + disy);
  return (left <= px && px <= right && top <= py && py <= bottom) ? 1 : 0;
}

}  // namespace ecg
