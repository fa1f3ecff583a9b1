// The fixed screen layout: green border, plot area at the top right, the
// bottom strip of three fields, the blue-patterned menu panel, the two menus
// and the tip line. The menus are one table each: an item's name, row,
// pointer box and tip; the menu loops (app/drive.cpp) add what it does.
#pragma once

#include <array>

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

// One menu item: its white key letter at (50, y) and the rest of its name at
// (58, y); the pointer picks it inside track_mouse(50, y, width, height); its
// tip. The key that chooses it is the letter in lower case.
struct MenuItem {
  const char* key;
  const char* rest;
  int y;
  int width, height;
  void (help::*tip)();
};

// The tip line is cleared while the pointer is outside x 50..menu_right.
inline constexpr int main_menu_right = 80;
inline constexpr std::array<MenuItem, 3> main_items{{
    {"F", "ile", 150, 30, 5, &help::file_tip},
    {"N", "ext Menu", 200, 80, 5, &help::next_tip},
    {"E", "xit", 250, 80, 5, &help::exit_tip},
}};

inline constexpr int next_menu_right = 120;
inline constexpr std::array<MenuItem, 6> next_items{{
    {"S", "imulate", 150, 100, 10, &help::sim_tip},
    {"L", "ead Selection", 200, 100, 10, &help::lead_tip},
    {"N", "oise", 250, 100, 10, &help::noise_tip},
    {"F", "ilter", 300, 100, 10, &help::disease_tip},
    {"M", "ain Menu", 350, 100, 10, &help::main_tip},
    {"D", "etect QRS", 400, 100, 10, &help::qrs_tip},
}};

}  // namespace ecg
