// The `mouse` class: the program's whole contact with the pointing device,
// one driver service per operation, passed through the register block
// `regs`. The services are our own pointer driver over the backend (reset 0,
// show 1, hide 2, position and buttons 3, graphics shape 9, text pointer 10,
// event handler 20, disable 31); no interrupt is involved.
#pragma once

#include <cstdint>

namespace ecg {

// The driver register block shared by every call.
struct REGS {
  uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
extern REGS regs;

// The driver: carries out service `r.ax` with the other registers as inputs
// and leaves its results in `r`. Without a pointer device, service 0 answers
// ax = 0 and service 3 reports (0, 0) with no button down.
void mouse_driver(REGS& r);

class mouse {
 public:
  ~mouse();
  void mouse_enable();
  void mouse_show();
  void mouse_hide();
  void mouse_show_gra();
  void mouse_show_text();
  int check_mouse_click();  // 1 when the left button alone is down
  int mouse_x();
  int mouse_y();
  // 1 when the pointer lies in x..x+disx, y..y+disy (edges included),
  // compared as unsigned 16-bit numbers.
  int track_mouse(int x, int y, int disx, int disy);

 private:
  int16_t a1 = 0, a2 = 0, a3 = 0, a4 = 0, x = 0, y = 0, buttons = 0, c1 = 0, c2 = 0, c3 = 0;
};

extern mouse cat;

// Driver-side record of what was asked of it, for tests and the batch tool.
struct DriverStatus {
  bool installed = false;  // a reset found a pointer device
  bool visible = false;
  bool disabled = false;
  unsigned event_mask = 0;
};
DriverStatus driver_status();
void reset_driver();  // a new session in the same process
// Called with the service number of every driver call (nullptr: none).
void set_driver_trace(void (*trace)(uint16_t service));

}  // namespace ecg
