// FIR filter design by the window method: the ideal impulse response of a
// low-pass, band-reject or high-pass filter times a periodic Blackman window,
// as many coefficients as the loaded lead has samples, centred on N / 2.
// Frequencies are in rad/sample (pi rad/sample is 62.5 Hz at 125 samples/s).
// The program's three designs are special cases of design_fir, which also
// takes band-pass designs, other cut-offs, fewer taps and the windows of
// Harris (Proc. IEEE 66(1), 1978) and Kaiser (Proc. IEEE ISCAS, 1974).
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

inline constexpr double sample_rate_hz = 125.0;

enum class FirBand { lowpass, highpass, bandpass, bandstop };
enum class FirWindow { rect, hann, hamming, blackman, kaiser };
// periodic: the program's form, the window over T ("DFT-even") and the ideal
// response centred on tap T / 2, so an even T has one unpaired tap;
// symmetric: the textbook form (scipy's firwin), the window over T - 1 and
// the response centred on (T - 1) / 2, exactly linear phase.
enum class FirForm { periodic, symmetric };
// none: the window method's coefficients as they are (the program's);
// unit_gain: divided by the gain at 0 Hz (low-pass, band-stop), 62.5 Hz
// (high-pass) or the pass band's centre (band-pass), as firwin scales.
enum class FirScale { none, unit_gain };

// A window-method design: cut-offs in Hz (0 < f1 < f2 < 62.5; f2 only for
// band-pass and band-stop), `taps` coefficients (1..230; 0 or more than the
// points: as many as the points), a window and Kaiser's beta (0..50).
struct FirDesign {
  FirBand band = FirBand::lowpass;
  double f1_hz = 30.0, f2_hz = 0.0;
  int taps = 0;
  FirWindow window = FirWindow::blackman;
  double kaiser_beta = 0.0;
  FirForm form = FirForm::periodic;
  FirScale scale = FirScale::none;
  bool operator==(const FirDesign&) const = default;
};

// The design filter code `p3` (1..3) makes, as a FirDesign.
FirDesign specified_design(int p3);

// Designs `d` for n_len points (0..230) into h_out[0..n_len-1]: T taps
// (taps bounded to n_len), tap j at n_len / 2 - T / 2 + j as the program's
// designs are, zeros around them. Touches no state of the program.
void design_fir(const FirDesign& d, int n_len, float* h_out);

// The taps design_fir uses for n_len points.
int taps_for(const FirDesign& d, int n_len);

// The gain unit_gain divides by, for n_len points (taps_for), before any
// rounding: |sum over taps of h e^(-j w t)|, t from the design's centre, at
// the frequency FirScale names. A design whose gain there is below
// min_unit_gain passes nothing to scale by; design_fir leaves it unscaled,
// and the command line and the links refuse it.
double scale_gain(const FirDesign& d, int n_len);
inline constexpr double min_unit_gain = 1e-6;

// The delay, in samples, the taps of `d` for n_len points keep after the
// filtering pass takes out its N / 2: 0 for the periodic form, -0.5 for an
// even symmetric design (its centre half a sample before N / 2), 0 for an odd one.
double kept_delay(const FirDesign& d, int n_len);

// The cut-offs of `d` in rad/sample, rounded to single precision as the
// design uses them.
BandEdges band_edges(const FirDesign& d);

}  // namespace ecg
