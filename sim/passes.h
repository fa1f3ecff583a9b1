// What the filtering step of a run does, as a list: the passes filter_step
// makes for given codes and plan, in order, and (for a lead of N points) the
// h each pass uses and its response per bin as the pass applies it. The step
// runs this list; everything that tells what a run did reads it.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/filter.h"

namespace ecg {

struct FilterPlan;

// The noise code whose filtering step ends with a high-pass pass.
inline constexpr int16_t composite_noise = 3;
// The filter code the step keeps as band_reject (the high-pass comes from
// composite noise, whatever the code).
inline constexpr int16_t band_reject_composite = 4;

enum class PassKind {
  code,    // the design filt makes for a filter code (or, for a code it does not design, h as it stands)
  design,  // a design of one's own
};

struct FilterPass {
  PassKind kind = PassKind::code;
  int code = 0;                     // kind code: the code given to filt
  std::optional<FirDesign> design;  // the design of the pass; none for a code filt does not design
  bool operator==(const FilterPass&) const = default;
};

// The passes of one step: the filter's and, with composite noise, the
// high-pass; a list of at most two, kept in place.
inline constexpr int max_passes = 2;
struct PassList {
  std::array<FilterPass, max_passes> at{};
  int count = 0;
  void push_back(const FilterPass& p) {
    assert(count < max_passes);
    at[std::size_t(count++)] = p;
  }
  const FilterPass* begin() const { return at.data(); }
  const FilterPass* end() const { return at.data() + count; }
  std::size_t size() const { return std::size_t(count); }
  bool empty() const { return count == 0; }
  const FilterPass& operator[](std::size_t k) const { return at[k]; }
};

struct FilterSteps {
  int16_t p3_chosen = 0;  // the code as the step finds it
  int16_t p3_kept = 0;    // the code the step leaves in p3
  PassList passes;
  bool smoothing = false;  // the 1-2-1 smoothing after the passes
  bool rewritten() const { return p3_kept != p3_chosen; }
};

// The passes filter_step makes with codes `ha` and `p3` by `plan`.
FilterSteps filter_steps(int16_t ha, int16_t p3, const FilterPlan& plan);

// One pass over N points: the h it uses and its response at bins 0..N/2.
struct PassResponse {
  FilterPass pass;
  std::vector<float> h;             // h[0..N-1] as the pass holds it
  std::vector<double> design_gain;  // |DFT of h|, bins 0..N/2: the design's own gain
  std::vector<double> applied;      // the pass's gain: bin 0 passed through (1), |DFT of h| above
  BandEdges edges;                  // rad/sample; none for a code filt does not design
};

struct RunDescription {
  FilterSteps steps;
  int points = 0;  // N
  std::vector<PassResponse> passes;
  std::vector<double> applied;  // the product of the passes' gains (the smoothing apart); empty when none runs
};

// The smoothing's own gain, apart from the passes': |(1 + 2 z^-1 + z^-2) / 4|
// = (1 + cos(2 pi k / N)) / 2 at bins 0..N/2 of N = n_len points (1..230),
// before its 16-bit truncation.
std::vector<double> smoothing_response(int n_len);

// The step described for n_len points (0..230); `h_now` (n_len values) is
// what a code filt does not design filters with, as the step finds h (may be
// null when the step has no such pass). Touches no state of the program.
RunDescription describe_filtering(int16_t ha, int16_t p3, const FilterPlan& plan, int n_len, const float* h_now);

}  // namespace ecg
