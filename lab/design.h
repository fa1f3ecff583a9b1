// FIR designs of one's own, as text: the `TYPE:F1[-F2]` and window forms the
// command line and the web page's links take, and a design in words.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/filter.h"

namespace ecg::lab {

// "lowpass:30", "highpass:0.75", "bandpass:5-15", "bandstop:23.5-26.5":
// cut-offs in Hz, 0 < F1 < F2 < 62.5. Nothing for any other text.
std::optional<FirDesign> parse_design(std::string_view text);
// What parse_design takes, for messages.
inline constexpr const char* design_form =
    "must be TYPE:F1 (lowpass, highpass) or TYPE:F1-F2 (bandpass, bandstop), cut-offs in Hz with 0 < F1 < F2 < 62.5";

// "rect", "hann", "hamming", "blackman" or "kaiser:BETA" (0 <= BETA <= 50)
// into `d`'s window; false for any other text.
bool parse_window(std::string_view text, FirDesign& d);
inline constexpr const char* window_form = "must be rect, hann, hamming, blackman or kaiser:BETA (0 <= BETA <= 50)";
inline constexpr int max_taps = 230;

// Why `d` cannot be made for n_len points (1..230), or empty: a unit-gain
// design that passes nothing at the frequency it scales at.
std::string design_refusal(const FirDesign& d, int n_len);
// What --symmetric and --unit-gain (symmetric=1, unit_gain=1) say.
inline constexpr const char* form_note =
    "--symmetric: the window over T-1 of the T taps and the taps centred on (T-1)/2, exactly linear phase (an "
    "even T keeps half a sample of delay after the pass); --unit-gain: the taps divided by their gain at 0 Hz (lowpass, "
    "bandstop), 62.5 Hz (highpass) or the pass band's centre (bandpass), as the textbook window method "
    "(scipy's firwin) scales; a design that passes nothing there is refused";

const char* band_name(FirBand b);      // "lowpass", ...
std::string window_text(const FirDesign& d);  // "Blackman", "Kaiser (beta 8.6)", ...
// The design in words for n_len points: "bandstop 23.5-26.5 Hz, 230 taps,
// Blackman window".
std::string design_text(const FirDesign& d, int n_len);
// The design as parse_design and the options read it back:
// "bandstop:23.5-26.5".
std::string design_text(const FirDesign& d);

// A design measured, so that windows and lengths compare by numbers. The
// pass and stop bands are the ideal ones less half the transition width of
// the window on each side of a cut-off (its main-lobe width, Oppenheim &
// Schafer, Discrete-Time Signal Processing, 3rd ed., Table 7.1: 4 pi / (M + 1)
// rectangular, 8 pi / M Hann and Hamming, 12 pi / M Blackman; Kaiser's
// (A - 8) / (2.285 M) for a Kaiser window, M = taps - 1); the ripple is the
// largest |20 log10 |H|| over the pass bands and the attenuation the
// smallest -20 log10 |H| over the stop bands, both on the fine grid, none
// when there is no such band; the -6 dB edges are where |H| crosses 0.5 on
// the fine grid, interpolated linearly.
struct DesignReport {
  FirDesign design;
  int points = 0, taps = 0;
  std::vector<float> h;                      // the T taps, in the single precision the pass uses
  int first_tap = 0;                         // the point n of h[0] in the pass's N-point kernel
  double delay_removed = 0;                  // samples the pass takes out: N / 2
  double delay_kept = 0;                     // samples the taps keep after it (kept_delay)
  std::vector<double> bin_hz, bin_db;        // the pass's gain as applied, bins 0..N/2 (bin 0 passed through)
  std::vector<double> fine_hz, fine_db;      // the design's own |H| (DTFT of h) on the fine grid, 0..62.5 Hz
  std::vector<std::array<double, 2>> pass_hz, stop_hz;  // the bands measured
  std::optional<double> ripple_db, attenuation_db;
  std::vector<double> edges_hz;              // -6 dB crossings
};
inline constexpr int fine_points = 1024;

// `d` designed for `points` points (1..230) and measured; the bins are those
// of the run's own description of a pass of `d` (sim/passes.h).
DesignReport design_report(const FirDesign& d, int points);

// Whether the design passes nothing: every h[n] zero or as good as (1 or 2
// taps of a window that is zero at its ends), |H| below -100 dB or -inf
// everywhere.
bool passes_nothing(const DesignReport& r);

// The report as CSV (section,index,freq_Hz,value rows) or one JSON object
// (with "passes_nothing");
// numbers with %.9g, inf and -inf named in CSV and null in JSON.
std::string report_csv(const DesignReport& r);
std::string report_json(const DesignReport& r);

}  // namespace ecg::lab
