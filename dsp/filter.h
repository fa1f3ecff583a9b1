// FIR filter design by the window method: the ideal impulse response of a
// low-pass, band-reject or high-pass filter times a periodic Blackman window,
// as many coefficients as the loaded lead has samples, centred on N / 2.
// Frequencies are in rad/sample (pi rad/sample is 62.5 Hz at 125 samples/s).
// Teaching filters: not for clinical use.
#pragma once

namespace ecg {

inline constexpr int low_pass = 1;     // passes 0..0.48 pi (30 Hz)
inline constexpr int band_reject = 2;  // stops 0.376 pi..0.424 pi (23.5..26.5 Hz)
inline constexpr int high_pass = 3;    // passes above 0.012 pi (0.75 Hz)

// Designs filter `p3` (1..3 above) into h[0..N-1], N = `tolead` bounded to
// 0..230, and leaves the shared index `i` at N. Any other code changes nothing.
void filt(int p3);
// The same design for n_len points (0..230) into h_out[0..n_len-1], touching
// no state of the program; codes other than 1..3 write nothing.
void design_filter(int p3, int n_len, float* h_out);

// The cut-offs design `p3` uses, in rad/sample: one edge for low-pass and
// high-pass, the lower then the upper for band-reject, none for other codes.
struct BandEdges {
  int count = 0;
  double w[2]{};
};
BandEdges band_edges(int p3);

}  // namespace ecg
