#include "app/readout.h"

#include <cstdio>
#include <string>

#include "mouse/mouselib.h"
#include "platform/graphics.h"

namespace ecg {

using namespace platform;

namespace {

// Five full blocks of the default font: blanks five character cells.
const std::string eraser(5, static_cast<char>(219));

void erase_numbers() {
  outtextxy(595, 410, eraser);
  outtextxy(555, 445, eraser);
}

}  // namespace

Reading reading_at(int x, int y) {
  // The constants are doubles; the arithmetic is carried in long double.
  Reading r;
  r.amplitude_mv = static_cast<long double>(static_cast<int16_t>(200 - y)) * static_cast<long double>(0.02) / 2.0L;
  r.seconds = static_cast<long double>(static_cast<int16_t>(x - 175)) * static_cast<long double>(0.008) / 2.0L;
  return r;
}

void cursor_readout() {
  char mr[40];
  char mr1[40];
  if (cat.track_mouse(readout_x0, readout_y0, readout_x1, readout_y1)) {
    // The colour is 0 here: the tip line was cleared earlier in this pass.
    erase_numbers();
    const Reading r = reading_at(cat.mouse_x(), cat.mouse_y());
    std::snprintf(mr, sizeof mr, "Amplitude : %f", static_cast<double>(r.amplitude_mv));
    std::snprintf(mr1, sizeof mr1, "Time : %.2f", static_cast<double>(r.seconds));
    setcolor(14);
    outtextxy(500, 410, mr);
    outtextxy(510, 425, "(mV)");
    outtextxy(510, 455, "(Sec)");
    outtextxy(500, 445, mr1);
    setcolor(0);
  } else {
    const int cl = getcolor();
    setcolor(0);
    erase_numbers();
    setcolor(cl);
  }
}

}  // namespace ecg
