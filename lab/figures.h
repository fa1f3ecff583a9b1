// The figures of one record as the program's Simulate run makes them: the
// lead raw, after the noise step and after the filtering pass (the screen's
// values, negated), the magnitude of their transforms through the program's
// dft, and the run's own description of its filtering passes. The sheet, `ecg-tool
// export` and the web page's bench all read these, so their numbers are the
// screen's bit for bit. Works on the program's state (it is a run); nothing
// is drawn. Not for clinical use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dsp/filter.h"
#include "dsp/qrs.h"
#include "records/codes.h"
#include "records/record.h"
#include "sim/passes.h"
#include "sim/sim.h"

namespace ecg::lab {

// One series: leads[0..N-1] (the screen's values, negated) and the
// magnitude of its transform.
struct Trace {
  std::vector<float> plotted;
  std::vector<double> magnitude;  // |dft|, bins 0..N/2
  // Sample n the right way up, mV.
  double mv(std::size_t n) const { return -static_cast<double>(plotted[n]) * mv_per_unit; }
};

struct Figures {
  int samples = 0;  // N: the lead's count, bounded to 230 (0 when none)
  Trace raw, noisy, filtered;
  // The filtering step of this record as the run describes it (sim/passes.h):
  // its passes in order, each pass's h and gain as applied (bin 0 passed
  // through), their product in `applied` (empty when none runs), and the
  // smoothing's own response.
  RunDescription filtering;
};

// The records of one file run in turn as Simulate runs them from a fresh
// start (buffers cleared once, state carried from record to record) by
// `plan`, with the clock at `seed`: the generator is seeded with it at the
// start and again after each record, as the run re-seeds from the clock.
class Run {
 public:
  Run(const Codes& codes, const RunPlan& plan, uint32_t seed);
  // The next record's figures; the program's state is left as the run
  // leaves it after this record.
  Figures next(const ecg& record);

 private:
  Codes codes_;
  RunPlan plan_;
  uint32_t seed_;
  bool first_ = true;
};

// One record as if the file held it alone.
Figures record_figures(const ecg& record, const Codes& codes, const RunPlan& plan, uint32_t seed);

// |dft| of x[0..n-1] through the program's dft, bins 0..n/2 (n 0..230).
// Uses the program's buffers.
std::vector<double> magnitude_of(const float* x, int n);

// Frequency of bin k of an n-point transform, Hz (125 samples a second).
double bin_hz(int k, int n);
// A frequency in rad/sample, Hz: pi rad/sample is 62.5 Hz.
double rad_to_hz(double w);
// A bin's magnitude as the one-sided amplitude of its sinusoid in dB re
// 1 mV; -infinity for 0.
double amplitude_db(double magnitude, int k, int n);

// One record's QRS analysis as a fresh detection on its raw lead (R time 0,
// leads[0] 0), as Detect QRS right after start-up makes it, on an array of
// its own: no state of the program changes.
QrsResult fresh_qrs(const ecg& record, int16_t leadz);

}  // namespace ecg::lab
