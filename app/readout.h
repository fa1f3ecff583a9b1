// The cursor readout: amplitude and time under the pointer over the plot.
#pragma once

namespace ecg {

// The plot the readout reads, in screen pixels (both edges inside).
inline constexpr int readout_x0 = 175, readout_y0 = 0, readout_x1 = 639, readout_y1 = 400;

// What the readout prints for the pointer at (x, y) on the plot: the
// amplitude in mV and the time in s, in the readout's own arithmetic.
struct Reading {
  long double amplitude_mv = 0, seconds = 0;
};
Reading reading_at(int x, int y);
// Whether (x, y) lies on the plot the readout reads.
constexpr bool on_plot(long long x, long long y) {
  return x >= readout_x0 && x <= readout_x1 && y >= readout_y0 && y <= readout_y1;
}

// One readout step of a next-menu pass.
void cursor_readout();

}  // namespace ecg
