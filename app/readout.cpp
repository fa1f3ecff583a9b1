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

void cursor_readout() {
  char mr[40];
  char mr1[40];
  if (cat.track_mouse(175, 0, 639, 400)) {
    // The colour is 0 here: the tip line was cleared earlier in this pass.
    // The constants are doubles; the arithmetic is carried in long double.
    erase_numbers();
    const int y = cat.mouse_y();
    const long double amplitude = static_cast<long double>(static_cast<int16_t>(200 - y)) * static_cast<long double>(0.02) / 2.0L;
    std::snprintf(mr, sizeof mr, "Amplitude : %f", static_cast<double>(amplitude));
    const int x = cat.mouse_x();
    const long double seconds = static_cast<long double>(static_cast<int16_t>(x - 175)) * static_cast<long double>(0.008) / 2.0L;
    std::snprintf(mr1, sizeof mr1, "Time : %.2f", static_cast<double>(seconds));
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
