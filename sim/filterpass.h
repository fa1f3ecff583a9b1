// The frequency-domain filtering pass of the simulation: the filter `filt`
// designs is applied to `leads` as a circular convolution (the product of
// the two spectra from `dft`, brought back by `idft`), the result re-ordered
// to undo the filter's centring delay, and finally smoothed 1-2-1.
#pragma once

#include "dsp/filter.h"
#include "dsp/qrs.h"

#include <cstdint>
#include <optional>

namespace ecg {

// The filtering of a record after its noise, the list filter_steps (sim/passes.h)
// gives: `p3` 4 is rewritten to 2 (and stays so); then, when `p3` >= 1, one
// pass with filter `p3`, a second high-pass pass if `ha` is 3 (composite),
// and the smoothing. `p3` <= 0 leaves `leads` as it is.
void filter_step();

// What the filtering step does beyond the program's codes. The default is
// the program's own step; the screen never asks for another.
struct FilterPlan {
  std::optional<FirDesign> design;  // in place of the design `p3` names
  bool smoothing = true;            // the 1-2-1 smoothing after the passes
  bool operator==(const FilterPlan&) const = default;
};

// filter_step by `plan`, running exactly the passes filter_steps lists: with a design, the step the program makes with
// that design in place of the one `p3` names (`p3` is neither read nor
// rewritten): its pass, a second high-pass pass if `ha` is 3 (composite), and
// the smoothing; the smoothing is left out if the plan says so.
void filter_step(const FilterPlan& plan);

// One pass of `d` over N = `tolead` (bounded to 0..230), the design in `h`
// as filt leaves its own (`i` at N); its spectrum is not kept.
void filter_pass(const FirDesign& d);

// One pass with filter code `c` over N = `tolead` (bounded to 0..230): a code
// `filt` does not design uses whatever `h` holds. The fast transforms, with
// each designed filter's spectrum kept per code and size: the bits of the
// pass evaluated term by term (dft_literal, idft_literal), nothing kept.
void filter_pass(int c);

// leads[1..N-1] = (x[i] + 2 x[i-1] + x[i-2]) / 4 over the values truncated to
// 16-bit integers, from zero history, in 16-bit integer arithmetic.
void smooth();

// Designs the three filters for n_len points (0..230), with their spectra,
// as the fast path keeps them after first use, touching no state of the
// program: idle time can do now what a first run would.
void prepare_filters(int n_len);

// trunc16 (toward zero, low 16 bits) is shared with the QRS pipeline.

}  // namespace ecg
