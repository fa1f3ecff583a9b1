// Program-wide state: the settings codes, the sample count, the shared loop
// indices, the QRS results, the menu-panel flag and the eight signal buffers.
// Everything lives here, with the names the rest of the program uses; the
// mouse object `cat` and its register block `regs` live beside their class in
// mouse/mouselib.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ecg {

inline constexpr int buffer_len = 230;  // samples per lead and per buffer
using Buffer = std::array<float, buffer_len>;

extern int16_t t;       // menu-panel flag: 1 = frame and panel on screen
extern int16_t leadz;   // lead code: 1 II, 2 V1, 3 V4, 4 V6, other V6
extern int16_t ha;      // noise code 0..4, 4 = none
extern int16_t p3;      // filter code 0..4, 0 = none
extern int16_t tolead;  // samples in use in `leads`, at most 230
extern int16_t i;       // shared loop index
extern int16_t a;       // loop index of the QRS lead copy
extern int16_t rmax;    // R peak in record units (0.02 mV)
extern int16_t rtime;   // sample index of the R peak
extern double rmax_val;   // R amplitude, mV
extern double rtime_val;  // R time, s

// The record file File last made the working file ("" until then): what
// default.dat holds, for the batch tool's state line and the web page.
extern std::string chosen_file;
// The codes the last Simulate command ran with (p3 as the run leaves it, 4
// rewritten to 2), -1 before the first: what the trace on the plot shows,
// so a lesson can tell that Simulate has run.
extern int16_t sim_leadz, sim_ha, sim_p3;

extern Buffer leads;  // working signal of the selected lead
extern Buffer xr;     // forward-transform input
extern Buffer h;      // filter impulse response
extern Buffer s1, s2; // spectrum, real and imaginary
extern Buffer s3, s4; // the filter's saved spectrum
extern Buffer dc;     // inverse-transform output

// Puts every variable above back to its start value. A process starts with
// them so already; in-process runs (tests, the batch tool) call this first.
void reset_state();

// `tolead` read as a loop bound: never above the buffer length.
inline int bounded_count(int n) { return n > buffer_len ? buffer_len : n; }

}  // namespace ecg
