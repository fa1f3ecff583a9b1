// Many recordings in one call: `ecg-tool import INPUT... -o DIR/` makes one
// record file per input in DIR, named after it (100.hea -> DIR/100.dat); a
// folder given as INPUT stands for every .hea, .edf and .bdf file under it.
// Inputs run in parallel on N threads (at most 64), each an ordinary single
// import; a bad input is reported at the end and the others go on. Every
// output is checked against the files of every job before any is written.
// On a terminal, stderr shows a progress line within its width (a bar,
// recordings done, records written, rate, time left); otherwise nothing
// but the errors and the one-line summary.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/import/import.h"

namespace ecg::import {

struct BatchOptions {
  std::vector<std::string> inputs;  // files and folders
  std::string folder;  // the output folder
  int jobs = 1;  // >= 1
  Options each;  // input and output are set per recording
  bool progress = false;  // draw the progress bar on `err`
};

// A recording an input stands for, or a folder under it that cannot be
// read (with `error` set), which is reported as an unreadable file is.
struct Found {
  std::string path;
  std::optional<Error> error;
};

// The recordings the inputs stand for, folders expanded in name order
// (links to folders are not followed).
std::vector<Found> expand_inputs(const std::vector<std::string>& inputs);

// Runs the batch; returns 0, or 2 when any input failed (every good output
// is kept) or the output folder is not there.
int run_batch(const BatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace ecg::import
