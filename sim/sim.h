// The Simulate command: every complete record of default.dat is loaded,
// given noise, filtered and plotted on the ECG grid.
#pragma once

#include <functional>

#include "sim/filterpass.h"

namespace ecg {

// The Simulate command of the next menu: the run below, then the next menu
// redrawn with Simulate highlighted.
void sim_ecg();

// The same run; `after_record` (may be empty) is called with the record's
// index from 0 after each record has been drawn, so a caller can look at the
// state record by record.
void sim_run(const std::function<void(int record_index)>& after_record);

// What a first run on records of n_len points (0..230) computes once and
// keeps (grid, noise waves, transform tables, filter designs), computed now,
// with the drawing and transform code run once on scratch buffers; no state
// of the program and no pixel of the screen changes. Step 0, 1, ...: each a
// few milliseconds at most, for idle time; false once there are no more.
bool prepare_run(int n_len, int step);

// The screen row of a value of `leads`: 200 + 2 v, truncated toward zero.
int trace_y(float v);

}  // namespace ecg
