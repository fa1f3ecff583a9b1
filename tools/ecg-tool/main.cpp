// ecg-tool: the batch and headless companion of the ECG teaching simulator.
// Lists record files, runs the simulation and the QRS analysis on them,
// renders the program's screen, draws lesson sheets, plays scripted lessons
// on the headless backend, checks lessons and draws their handouts, and
// makes record files from recordings.
// A teaching aid: not for clinical use.
#include <iostream>

#include "tools/ecg-tool/cli.h"
#include "tools/ecg-tool/handout_draw.h"
#include "tools/ecg-tool/sheet_draw.h"

int main(int argc, char** argv) {
  ecg::tool::set_sheet_painter(ecg::tool::draw_sheet);
  ecg::tool::set_rhythm_painter(ecg::tool::draw_rhythm);
  ecg::tool::set_handout_painter(ecg::tool::draw_handout);
  return ecg::tool::run_tool(argc, argv, {std::cin, std::cout, std::cerr});
}
