// QRS analysis of one lead after Pan & Tompkins, "A real-time QRS detection
// algorithm", IEEE Trans. Biomed. Eng. 32(3), 1985: a five-point derivative,
// a squaring (here negated), a moving-window integration, and the QRS onset
// and end searched on the integrated curve around the R peak. A teaching aid
// for 230-sample leads at 125 samples/s: not for clinical use.
//
// Everything works in place on the program-wide `leads` and `tolead` and
// keeps the pipeline's 16- and 32-bit integer stages, truncations included,
// because they change the figures it reports. Two leftovers of an earlier
// detection feed the next: `rtime` survives a lead with no sample above 0,
// and leads[0] (never loaded from a record) is slot 0 of the integrator's
// ring. A caller that wants each record analysed on its own calls
// forget_detection() before loading it:
//
//   forget_detection();            // rtime = 0, leads[0] = 0
//   load_lead(record, leadz);      // records/record.h
//   QrsResult r = qrs_analyse();
//
// Every index is bounded to 0..229, whatever `tolead` and `rtime` hold.
//
// The steps are kernels on arrays (the *_of functions: x holds 230 values,
// n the count, bounded to 0..230), with the two leftovers passed explicitly
// (QrsCarry); the functions without arguments are the thin layer that runs
// them on `leads` and `tolead`, keeping `rtime`, leads[0] and the shared
// index `i` as the program leaves them.
#pragma once

#include <cstdint>

namespace ecg {

inline constexpr double qrs_mv_per_unit = 0.02;        // one sample unit, mV
inline constexpr double qrs_seconds_per_sample = 0.008;
inline constexpr int ring_slots = 22;      // integrator window, in samples
inline constexpr int end_lag = 10;         // the end search compares n with n + 10
inline constexpr int16_t integral_cap = 32400;

struct QrsResult {
  int16_t rmax = 0;        // R peak value, record units (0.02 mV)
  int16_t rtime = 0;       // R peak index 0..229 (or a leftover)
  double rmax_val = 0.0;   // R amplitude, mV
  double rtime_val = 0.0;  // R time, s
  int16_t tim = 0;         // QRS onset index
  int16_t jim = 0;         // QRS end index
  double width_s = 0.0;    // (jim - tim) * 0.008 s
};

// What one detection leaves the next: the R time kept when no sample is
// above 0, and slot 0 of the integrator's ring (leads[0] in the program).
struct QrsCarry {
  int16_t rtime = 0;
  float ring0 = 0.0f;
};

// The analysis on x[1..n-1] (x[0] is taken from carry.ring0): the R peak,
// then x becomes the integrated curve; `carry` is left as the next
// detection finds it. Touches no state of the program.
QrsResult qrs_analyse_of(int n, float* x, QrsCarry& carry);
// The steps on arrays, in order (see the buffer forms below).
struct RPeak {
  int16_t rmax = 0, rtime = 0;
};
RPeak r_peak_of(int n, const float* x, int16_t rtime_before);
void diff_of(int n, float* x);
void transform_of(int n, float* x);
void mov_win_int_of(int n, float* x);  // the ring is x[0..21]: x[0] is the carried slot
int16_t qrs_onset_of(const float* x, int16_t from);
int16_t qrs_end_of(const float* x, int16_t from);

// Runs the whole analysis on `leads` (the raw lead, positions 1..229) with
// N = `tolead` (bounded to 0..230): sets `rmax`, `rtime`, `rmax_val`,
// `rtime_val`, leaves the integrated curve in `leads` and returns the results.
QrsResult qrs_analyse();

// Clears the two leftovers (`rtime` and leads[0]) so that the next analysis
// depends on its own lead alone.
void forget_detection();

// The steps of qrs_analyse, in order; each uses N = bounded `tolead`.
// R peak over positions 1..N-1: strictly greater 16-bit magnitude wins, the
// earliest of equals; `rmax` = 0 first, `rtime` kept when nothing is above 0.
void r_peak();
// Five-point derivative into positions 1..N-1; leads[0] only read.
void diff();
// leads[n] = -(leads[n]^2) in single precision for n = 1..N-1.
void transform();
// Sum over a ring of 22 slots held in leads[0..21], divided by 32 with an
// arithmetic shift, capped at 32400, written to positions 1..N-1.
void mov_win_int();
// Onset: the last position at or before `from` whose integrated value has
// integer part 0; never passes 0. A `from` outside 0..229 is returned as is.
int16_t qrs_onset(int16_t from);
// End: the first position at or after `from` whose value has the magnitude
// of the value 10 later, tested up to 219 (219 when none matches). A `from`
// above 219 (or below 0) is returned as is.
int16_t qrs_end(int16_t from);

// T(x) of a value beyond the fast range of trunc16, below.
int16_t trunc16_wide(double x);
// T(x): truncated toward zero, low 16 bits; 0 for infinities and NaN.
// Inside int64's range the conversion truncates and keeps the low bits of
// the two's complement, which are those of T (the smoothing calls this per
// sample).
inline int16_t trunc16(double x) {
  if (x > -0x1p62 && x < 0x1p62) return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(x)));
  return trunc16_wide(x);
}
// The same with the low 32 bits.
int32_t trunc32(double x);
// 16-bit magnitude: -32768 stays -32768.
inline int16_t abs16(int16_t x) { return x < 0 ? static_cast<int16_t>(-x) : x; }

}  // namespace ecg
