// The Simulate command: every complete record of default.dat is loaded,
// given noise, filtered and plotted on the ECG grid.
#pragma once

#include <functional>

#include "records/record.h"
#include "sim/filterpass.h"
#include "sim/noise.h"

namespace ecg {

// The Simulate command of the next menu: the run below, then the next menu
// redrawn with Simulate highlighted.
void sim_ecg();

// The same run; `after_record` (may be empty) is called with the record's
// index from 0 after each record has been drawn, so a caller can look at the
// state record by record. It leaves the codes it ran with in sim_leadz,
// sim_ha and sim_p3 (state/state.h), whoever ran it.
void sim_run(const std::function<void(int record_index)>& after_record);

// What a run does beyond the program's codes: the default is the program's
// own run, which is all the screen ever asks for; ecg-tool and the lab set
// another to try designs of their own.
struct RunPlan {
  NoisePlan noise;
  FilterPlan filter;
  bool operator==(const RunPlan&) const = default;
};

// The plan sim_run follows, the program's own unless set; set_run_plan({})
// puts that back.
const RunPlan& run_plan();
void set_run_plan(const RunPlan& plan);

// The first step of a run: the eight work buffers cleared to 0.0.
void clear_buffers();

// What the run does with one record before it draws, by `plan`: its lead
// loaded, the noise added and the filtering pass run, on the program's state
// as it stands;
// `after_noise` (may be empty) sees `leads` between the noise and the filter.
// The run itself draws after this and re-seeds the generator.
void run_record(const ecg& record, const RunPlan& plan, const std::function<void()>& after_noise = {});

// What a first run on records of n_len points (0..230) computes once and
// keeps (grid, noise waves, transform tables, filter designs), computed now,
// with the drawing and transform code run once on scratch buffers; no state
// of the program and no pixel of the screen changes. Step 0, 1, ...: each a
// few milliseconds at most, for idle time; false once there are no more.
bool prepare_run(int n_len, int step);

// The screen row of a value of `leads`: 200 + 2 v, truncated toward zero.
int trace_y(float v);

}  // namespace ecg
