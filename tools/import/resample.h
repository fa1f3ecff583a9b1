// A signal's values on the record's 125 Hz grid, band-limited to just under
// 62.5 Hz by a library converter, no hand-written interpolation. The
// converter was chosen by measurement against the other qualities of both
// libraries (bench/bench_import.cpp): libsoxr at a fixed ratio, high
// quality, is the fastest that keeps the importer's accuracy checks and its
// stop band.
//
// A fixed-ratio converter puts output k at input position k x fs / 125 from
// the first input sample it is given, and an input sample is a whole index.
// So the stream starts m outputs early (m >= 250, 2 s, and enough to span
// 250 input samples below 125 Hz), at an input sample from which output m
// lands exactly on the requested start; those lead-in outputs are dropped.
// For most starts (any whole number of input samples, any multiple of 8 ms)
// such an m is near. Where none is, libsamplerate's best sinc converter,
// whose ratio can change mid-stream, makes the lead-in at a ratio a little
// off the true one that lands output m exactly on the start, then steps to
// the true ratio. Either way every value kept is made at the true ratio
// from the recording's samples, at start + n / 125 s. Every rate from 0.49
// to 32000 Hz converts, from any start and however short the recording.
//
// Values are made in order as they are asked for, reading the recording a
// chunk at a time and handing the converter a little at a time, so memory
// stays flat whatever the length and the rate. Two seconds of input on each
// side, or 250 input samples where that is longer (real samples where the
// recording has them, an odd reflection of the recording's edge where it
// has not), keep the filter's ramp-up out of the result. Missing samples
// (NaN) hold the last valid value.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/import/source.h"

namespace ecg::import {

inline constexpr double record_rate_hz = 125.0;
// Both converters take ratios of 1/256 to 256.
inline constexpr double min_rate_hz = record_rate_hz / 256;
inline constexpr double max_rate_hz = record_rate_hz * 256;

enum class Resampling { fast, portable };

class Resampler {
 public:
  // Values of `signal` at start_s + n / 125 s for n = 0 .. count-1; start_s
  // >= 0 and the last time within the recording.
  static Result<std::unique_ptr<Resampler>> open(Source& source, int signal, double start_s, int64_t count,
                                                 Resampling converter = Resampling::fast);
  virtual ~Resampler() = default;
  // The next n values (at most those left), appended to `out`.
  virtual std::optional<Error> next(int64_t n, std::vector<double>& out) = 0;
};

// All count values at once: the same as one Resampler asked for them all.
Result<std::vector<double>> at_125_hz(Source& source, int signal, double start_s, int64_t count,
                                      Resampling converter = Resampling::fast);

}  // namespace ecg::import
