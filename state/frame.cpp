/*
 * Draws the fixed screen parts and the text over them. Both menus share one template, which
 * repaints the background only while the shared flag t is 0; otherwise the text goes over what is
 * already there.
 */
#include "state/frame.h"

#include <array>

#include "state/state.h"
#include "platform/graphics.h"

namespace ecg {

using namespace platform;

namespace {

template <std::size_t N>
void draw_menu(const char* title, const std::array<MenuItem, N>& items, int x) {
  if (t == 0) refresh();
  // Slot 0 belongs to no item, so x = 0 highlights nothing; x = 2 sets color[2], which the loop
  // reads at k = 1, the second item.
  std::array<int, N + 1> color;
  color.fill(2);
  if (x >= 0 && x <= static_cast<int>(N)) color[x] = 14;
  setcolor(15);
  outtextxy(50, 30, title);
  for (std::size_t k = 0; k < N; ++k) {
    setcolor(15);
    outtextxy(50, items[k].y, items[k].key);
    setcolor(color[k + 1]);
    outtextxy(58, items[k].y, items[k].rest);
  }
}

void tip(const char* text) {
  setcolor(15);
  outtextxy(220, 440, text);
}

}  // namespace

void screen_frame() {
  setcolor(2);
  rectangle(175, 0, 639, 400);
  rectangle(0, 0, 639, 479);
  // One row past the screen, as drawn; clipping keeps them on it.
  line(175, 400, 175, 480);
  line(475, 400, 475, 480);
}

void menu_panel() {
  setcolor(4);
  setfillstyle(interleave_fill, 1);
  bar3d(0, 0, 175, 479, 0, 0);
}

void refresh() {
  screen_frame();
  menu_panel();
  // Green again over the panel's red outline.
  screen_frame();
}

void main_menu(int x) {
  draw_menu("Main Menu", main_items, x);
  t = 1;
}

void next_menu(int x) {
  draw_menu("Next Menu", next_items, x);
  setcolor(15);
}

void help::blank_tip() {
  setcolor(0);
  viewporttype viewinfo;
  getviewsettings(&viewinfo);
  // clearviewport wipes the whole current viewport, so it is narrowed to the tip area first and
  // the saved bounds restored after; clipping ends up on, whatever it was before.
  setviewport(220, 430, 470, 470, 1);
  clearviewport();
  setviewport(viewinfo.left, viewinfo.top, viewinfo.right, viewinfo.bottom, 1);
}

void help::file_tip() { tip("Select File For Simulation"); }
void help::next_tip() { tip("Puts Next Menu"); }
void help::exit_tip() { tip("Exit The ECG simulation Program"); }
void help::sim_tip() {
  tip("Simulate The Selected ECG File");
  // Drawn in the colour 15 that tip leaves set.
  outtextxy(220, 460, "Default Lead is V6");
}
void help::lead_tip() { tip("Select The ECG Lead"); }
void help::noise_tip() { tip("Type Of Noise To Simulate"); }
void help::disease_tip() { tip("Select The Type Of Filter"); }
void help::main_tip() { tip("Returns To MAIN MENU"); }
void help::qrs_tip() { tip("Determine QRS Complexion"); }

}  // namespace ecg
