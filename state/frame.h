// The fixed screen layout: green border, plot area at the top right, the
// bottom strip of three fields, the blue-patterned menu panel, the two menus
// and the tip line.
#pragma once

namespace ecg {

// In colour 2: the border, the plot-area outline and the strip dividers.
void screen_frame();
// The menu panel filled with pattern 9 in colour 1, outlined in colour 4.
void menu_panel();
// The frame, the filled panel, and the frame again. Leaves colour 2 and fill
// pattern 9 in colour 1.
void refresh();
// The main menu with item x (0 none, 1..3) highlighted; draws the frame first
// when t is 0 and sets t to 1. Leaves the colour of item 3's rest.
void main_menu(int x);
// The next menu with item x (0 none, 1..6) highlighted; draws the frame first
// when t is 0, leaves t alone and the colour at 15.
void next_menu(int x);

// The tip line in the middle field of the strip. Tips draw over what is
// there; blank_tip clears (220, 430)-(470, 470) and leaves colour 0.
class help {
 public:
  void blank_tip();
  void file_tip();
  void next_tip();
  void exit_tip();
  void sim_tip();
  void lead_tip();
  void noise_tip();
  void disease_tip();
  void main_tip();
  void qrs_tip();
};

}  // namespace ecg
