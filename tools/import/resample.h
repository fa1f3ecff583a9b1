// A signal's values on the record's 125 Hz grid, by libsamplerate's best
// sinc converter (SRC_SINC_BEST_QUALITY): band-limited to just under
// 62.5 Hz, no hand-written interpolation.
//
// The converter's output k lies at input position k / ratio from the first
// input sample it is given, and an input sample is a whole index. So the
// converter starts 250 outputs (2 s) early, at the input sample just before
// that time, and makes those lead-in outputs, which are dropped, at a ratio
// a little off the true one (by under one input sample in 2 s) that lands
// output 250 exactly on the requested start; then it steps to the true
// ratio. Every
// value kept is made at the true ratio from the recording's samples, at
// start + n / 125 s whatever the start. Two seconds of input on each side
// (real samples where the recording has them, an odd reflection of the
// recording's edge where it has not) keep the filter's ramp-up out of the
// result. Missing samples (NaN) hold the last valid value.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/import/source.h"

namespace ecg::import {

inline constexpr double record_rate_hz = 125.0;
// libsamplerate converts between ratios of 1/256 and 256.
inline constexpr double min_rate_hz = record_rate_hz / 256;
inline constexpr double max_rate_hz = record_rate_hz * 256;

// Values in the signal's units at start_s + n / 125 s for n = 0 .. count-1;
// start_s >= 0 and the last time within the recording.
Result<std::vector<double>> at_125_hz(Source& source, int signal, double start_s, int64_t count);

// The input handed to the converter from `length` samples (a span that may
// start before 0 and end after length): NaN held, edges reflected. Exposed
// for tests.
std::vector<float> padded_span(const std::vector<double>& samples, int64_t first, int64_t span_first,
                               int64_t span_count);

}  // namespace ecg::import
