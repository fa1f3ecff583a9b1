// The rhythm options of `sheet` and `export` (--rhythm [SECONDS], --from,
// --leads, --detector) and the page they ask for: the file's records read
// in order, the truth file beside it (FILE with .json in place of .dat)
// for the beats where there is one, and the figures made by lab/rhythm.h.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "lab/rhythm.h"
#include "tools/ecg-tool/subcommand.h"

namespace ecg::tool {

struct RhythmChoice {
  bool on = false;                         // --rhythm given
  double seconds = lab::rhythm_default_s;  // > 0
  double from_s = 0;                       // >= 0
  std::vector<int16_t> leads;              // lead codes; empty: the --lead one
  bool detector = false;                   // the detector's beats even beside a truth file
};

// Adds the options to `s` and their notes to `footer`.
void add_rhythm_options(Subcommand& s, RhythmChoice& c, std::string& footer);

// The truth file that would lie beside `file`: its name with .json for its
// extension.
std::string truth_beside(const std::string& file);

// Reads `file` and makes its rhythm page. Prints the problem and returns
// exit_usage for a stretch the page cannot hold, exit_data for a file or
// truth that cannot be used; else exit_ok.
int make_rhythm_page(const std::string& file, bool force, const RhythmChoice& c, int16_t leadz,
                     const lab::PaperChoice& paper, lab::RhythmPage& page, std::ostream& err);

}  // namespace ecg::tool
