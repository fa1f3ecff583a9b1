// FIR designs of one's own, as text: the `TYPE:F1[-F2]` and window forms the
// command line and the web page's links take, and a design in words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

const char* band_name(FirBand b);      // "lowpass", ...
std::string window_text(const FirDesign& d);  // "Blackman", "Kaiser (beta 8.6)", ...
// The design in words for n_len points: "bandstop 23.5-26.5 Hz, 230 taps,
// Blackman window".
std::string design_text(const FirDesign& d, int n_len);
// The design as parse_design and the options read it back:
// "bandstop:23.5-26.5".
std::string design_spec(const FirDesign& d);

}  // namespace ecg::lab
