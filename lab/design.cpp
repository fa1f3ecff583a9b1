/*
 * Turns the text form of an FIR design and its window into a FirDesign, writes designs back as
 * text, and works out how a design behaves when applied to a given number of points. The parsers
 * return nothing or false on bad input, and design_refusal separately catches designs that cannot
 * be scaled to unit gain. design_report gathers taps, delays, gains, bands, ripple and half-gain
 * edges into one DesignReport, which report_csv and report_json only format. No state is kept
 * between calls.
 */
#include "lab/design.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/dft.h"
#include "text/json.h"
#include "text/number.h"
#include "sim/filterpass.h"
#include "sim/passes.h"

namespace ecg::lab {

namespace {

// A decimal number and nothing else: digits, a point, an exponent.
std::optional<double> number(std::string_view s) {
  double v = 0;
  if (!text::parse_number(s, v)) return std::nullopt;
  return v;
}

// Ten significant digits, shared by the design and window texts; a cut-off given with more digits
// comes back rounded.
std::string figure(double v) { return text::significant(v, 10); }

}  // namespace

// An empty string means the design is accepted. Without unit_gain the first test already settles
// it, so scale_gain is computed only for designs that will be divided by it.
std::string design_refusal(const FirDesign& d, int n_len) {
  if (d.scale != FirScale::unit_gain || scale_gain(d, n_len) >= min_unit_gain) return "";
  // In practice a symmetric high-pass of even taps: its gain at 62.5 Hz is 0.
  return d.band == FirBand::highpass ? "the design passes nothing at 62.5 Hz to scale to unit gain (give an odd --taps)"
                                     : "the design passes nothing where it would be scaled to unit gain";
}

// parse_design matches its input against these names and the JSON report prints them, so changing
// one changes the accepted syntax as well as the output.
const char* band_name(FirBand b) {
  switch (b) {
    case FirBand::lowpass: return "lowpass";
    case FirBand::highpass: return "highpass";
    case FirBand::bandpass: return "bandpass";
    case FirBand::bandstop: return "bandstop";
  }
  return "lowpass";
}

// Reads "type:f" for low-pass and high-pass and "type:f1-f2" for the other two, so "bandpass:5-15"
// gives f1_hz 5 and f2_hz 15. Cut-offs must lie strictly between 0 and 62.5 Hz, the lower first.
// Taps, window, form and scale keep FirDesign's defaults for the caller to set.
std::optional<FirDesign> parse_design(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view type = text.substr(0, colon), bands = text.substr(colon + 1);
  FirDesign d;
  bool found = false;
  for (FirBand b : {FirBand::lowpass, FirBand::highpass, FirBand::bandpass, FirBand::bandstop})
    if (type == band_name(b)) {
      d.band = b;
      found = true;
    }
  if (!found) return std::nullopt;
  const bool two = d.band == FirBand::bandpass || d.band == FirBand::bandstop;
  const double nyquist = sample_rate_hz / 2;
  if (!two) {
    auto f = number(bands);
    // Written as a negated range test so that a NaN, for which each comparison is false, is
    // refused too.
    if (!f || !(*f > 0 && *f < nyquist)) return std::nullopt;
    d.f1_hz = *f;
    return d;
  }
  // The dash between the two cut-offs is the first one after a digit.
  std::size_t dash = std::string_view::npos;
  // Starting at 1 keeps bands[k - 1] in range and leaves a leading minus to the number parser. A
  // minus after e or E belongs to an exponent: "1e-1-5" skips the one at position 2 and splits at
  // position 4, into 1e-1 and 5.
  for (std::size_t k = 1; k < bands.size(); ++k)
    if (bands[k] == '-' && bands[k - 1] != 'e' && bands[k - 1] != 'E') {
      dash = k;
      break;
    }
  if (dash == std::string_view::npos) return std::nullopt;
  auto f1 = number(bands.substr(0, dash)), f2 = number(bands.substr(dash + 1));
  if (!f1 || !f2 || !(*f1 > 0 && *f1 < *f2 && *f2 < nyquist)) return std::nullopt;
  d.f1_hz = *f1;
  d.f2_hz = *f2;
  return d;
}

// Changes `d` only on success, so a refused text leaves the previous window and beta in place.
bool parse_window(std::string_view text, FirDesign& d) {
  struct Name {
    const char* text;
    FirWindow window;
  };
  for (const Name& n : {Name{"rect", FirWindow::rect}, Name{"hann", FirWindow::hann}, Name{"hamming", FirWindow::hamming},
                        Name{"blackman", FirWindow::blackman}})
    if (text == n.text) {
      d.window = n.window;
      // FirDesign's equality compares kaiser_beta as well, so a beta left from an earlier Kaiser
      // window would make two identical designs differ.
      d.kaiser_beta = 0.0;
      return true;
    }
  if (text.substr(0, 7) != "kaiser:") return false;
  auto beta = number(text.substr(7));
  if (!beta || *beta < 0 || *beta > 50) return false;
  d.window = FirWindow::kaiser;
  d.kaiser_beta = *beta;
  return true;
}

std::string window_text(const FirDesign& d) {
  switch (d.window) {
    case FirWindow::rect: return "rectangular";
    case FirWindow::hann: return "Hann";
    case FirWindow::hamming: return "Hamming";
    case FirWindow::blackman: return "Blackman";
    case FirWindow::kaiser: return "Kaiser (beta " + figure(d.kaiser_beta) + ")";
  }
  return "";
}

// Writes the syntax parse_design reads, for example "bandstop:23.5-26.5". Window, taps, form and
// scale are not part of it.
std::string design_text(const FirDesign& d) {
  std::string s = std::string(band_name(d.band)) + ":" + figure(d.f1_hz);
  if (d.band == FirBand::bandpass || d.band == FirBand::bandstop) s += "-" + figure(d.f2_hz);
  return s;
}

// The readable form, such as "bandstop 23.5-26.5 Hz, 230 taps, Blackman window". It reuses the
// cut-offs after the colon of the short form and shows the taps really used for n_len points, not
// the 0 that may stand in `d.taps`.
std::string design_text(const FirDesign& d, int n_len) {
  const std::string text = design_text(d);
  return std::string(band_name(d.band)) + " " + text.substr(text.find(':') + 1) + " Hz, " +
         std::to_string(taps_for(d, n_len)) + " taps, " + window_text(d) + " window" +
         (d.form == FirForm::symmetric ? ", symmetric" : "") + (d.scale == FirScale::unit_gain ? ", unit gain" : "");
}

}  // namespace ecg::lab

namespace ecg::lab {

namespace {

constexpr double pi = 3.141592653589793;

// Kaiser's attenuation A (dB) for a beta, inverting his formula for beta
// (Kaiser 1974): 0.1102 (A - 8.7) above 50 dB, 0.5842 (A - 21)^0.4 +
// 0.07886 (A - 21) from 21 to 50 dB, 0 below 21.
double kaiser_attenuation(double beta) {
  if (beta <= 0) return 21.0;
  // The beta at which the two branches of the formula meet, about 4.53. Above it the linear branch
  // inverts directly: beta 8.6 gives 8.6 / 0.1102 + 8.7, about 86.7 dB.
  const double at50 = 0.5842 * std::pow(29.0, 0.4) + 0.07886 * 29.0;
  if (beta > at50) return beta / 0.1102 + 8.7;
  double lo = 21.0, hi = 50.0;
  // The middle branch has no simple inverse, but it rises steadily with A, so bisection finds it.
  // A hundred halvings of a 29 dB interval go past double precision, and `mid` never drops below
  // 21, which keeps the base of pow non-negative.
  for (int k = 0; k < 100; ++k) {
    const double mid = (lo + hi) / 2;
    const double b = 0.5842 * std::pow(mid - 21.0, 0.4) + 0.07886 * (mid - 21.0);
    (b < beta ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// The transition width of the window over M = taps - 1, rad/sample: the
// width of its main lobe (Oppenheim & Schafer, Table 7.1), and for Kaiser's
// window his design formula.
double transition_rad(const FirDesign& d, int taps) {
  const double m = taps - 1;
  // A single tap gives m = 0, which the formulas below would divide by; its response is flat, so
  // the whole circle counts as transition.
  if (m <= 0) return 2 * pi;
  switch (d.window) {
    case FirWindow::rect: return 4 * pi / (m + 1);
    case FirWindow::hann: return 8 * pi / m;
    case FirWindow::hamming: return 8 * pi / m;
    case FirWindow::blackman: return 12 * pi / m;
    case FirWindow::kaiser: return (kaiser_attenuation(d.kaiser_beta) - 8.0) / (2.285 * m);
  }
  return 2 * pi;
}

// In CSV a value that is not finite is named, as export names it: |H| of a
// design that passes nothing is -inf dB.
std::string g9(double v) { return text::significant(v, 9, text::NonFinite::words, text::NegativeZero::unsigned_zero); }

// JSON has no infinity or NaN, so the -inf dB of a zero gain becomes null here, where the CSV
// spells it out.
std::string json_number(double v) { return std::isfinite(v) ? g9(v) : "null"; }

void json_list(text::JsonWriter& w, const std::vector<double>& v) {
  w.begin_array();
  for (double x : v) w.number(json_number(x));
  w.end_array();
}

void json_bands(text::JsonWriter& w, const std::vector<std::array<double, 2>>& bands) {
  w.begin_array();
  for (const auto& b : bands) w.begin_array().number(json_number(b[0])).number(json_number(b[1])).end_array();
  w.end_array();
}

// The short names parse_window accepts, except that Kaiser's stands without its beta, which the
// JSON report gives under a key of its own.
const char* window_name(FirWindow w) {
  switch (w) {
    case FirWindow::rect: return "rect";
    case FirWindow::hann: return "hann";
    case FirWindow::hamming: return "hamming";
    case FirWindow::blackman: return "blackman";
    case FirWindow::kaiser: return "kaiser";
  }
  return "blackman";
}

double db_of(double g) { return g > 0 ? 20 * std::log10(g) : -std::numeric_limits<double>::infinity(); }

}  // namespace

// Takes the coefficients and bin gains from the description of a filtering run, then evaluates the
// response on a finer grid to measure it. `points` must be at least 1, as the bin spacing divides
// by it.
DesignReport design_report(const FirDesign& d, int points) {
  DesignReport r;
  r.design = d;
  r.points = points;
  r.taps = taps_for(d, points);
  FilterPlan plan;
  plan.design = d;
  plan.smoothing = false;
  const int16_t no_noise = 4;
  // Must stay a named local: `pass` and `h` below are references into it.
  const RunDescription run = describe_filtering(no_noise, 0, plan, points, nullptr);
  const PassResponse& pass = run.passes.front();
  const std::vector<float>& h = pass.h;
  // The same placement design_fir uses, so the slice drops just the zero padding. With 230 points
  // and 51 taps it is 115 - 25 = 90, and the taps occupy 90..140.
  r.first_tap = points / 2 - r.taps / 2;
  r.h.assign(h.begin() + r.first_tap, h.begin() + r.first_tap + r.taps);
  r.delay_removed = points / 2;
  r.delay_kept = kept_delay(d, points);
  // Bins up to half the points suffice because a real filter's gain mirrors above them. For 230
  // points that is 116 bins, 125 / 230 or about 0.54 Hz apart, ending at 62.5 Hz.
  for (int k = 0; k <= points / 2; ++k) {
    r.bin_hz.push_back(k * sample_rate_hz / points);
    r.bin_db.push_back(db_of(pass.applied[std::size_t(k)]));
  }
  const double nyquist = sample_rate_hz / 2;
  std::vector<double> gain;
  // Sums the transform directly at each frequency, since the grid need not fall on bins. Both 0
  // and 62.5 Hz are grid points, and only the magnitude is kept, so the position of the taps does
  // not matter.
  for (int k = 0; k < fine_points; ++k) {
    const double hz = nyquist * k / (fine_points - 1);
    const double w = 2 * pi * hz / sample_rate_hz;
    double a = 0, b = 0;
    for (int n = 0; n < points; ++n) {
      a += h[std::size_t(n)] * std::cos(w * n);
      b -= h[std::size_t(n)] * std::sin(w * n);
    }
    r.fine_hz.push_back(hz);
    gain.push_back(std::hypot(a, b));
    r.fine_db.push_back(db_of(gain.back()));
  }

  // Ideal bands: (lo, hi, passes) in Hz.
  const double f1 = d.f1_hz, f2 = d.f2_hz;
  std::vector<std::array<double, 3>> ideal;
  switch (d.band) {
    case FirBand::lowpass: ideal = {{0, f1, 1}, {f1, nyquist, 0}}; break;
    case FirBand::highpass: ideal = {{0, f1, 0}, {f1, nyquist, 1}}; break;
    case FirBand::bandpass: ideal = {{0, f1, 0}, {f1, f2, 1}, {f2, nyquist, 0}}; break;
    case FirBand::bandstop: ideal = {{0, f1, 1}, {f1, f2, 0}, {f2, nyquist, 1}}; break;
  }
  // Half the transition width, converted from rad/sample to Hz. For 230 Blackman taps it is (12 /
  // 229) / 2 * 62.5, about 1.64 Hz.
  const double half = transition_rad(d, r.taps) / (2 * pi) * sample_rate_hz / 2;
  for (const auto& band : ideal) {
    // Only edges at a cut-off move inwards; 0 and 62.5 Hz stay. A band narrower than its
    // transitions is dropped: 23.5..26.5 Hz with 230 Blackman taps would become 25.14..24.86, so
    // that design reports no stop band.
    const double lo = band[0] > 0 ? band[0] + half : 0.0, hi = band[1] < nyquist ? band[1] - half : nyquist;
    if (lo > hi) continue;
    (band[2] > 0 ? r.pass_hz : r.stop_hz).push_back({lo, hi});
  }
  // Ripple is the largest distance from 0 dB in a pass band, so an overall gain error counts too;
  // attenuation is the weakest rejection in a stop band. Each stays unset when no grid point falls
  // in such a band.
  for (int k = 0; k < fine_points; ++k) {
    const double hz = r.fine_hz[std::size_t(k)], db = r.fine_db[std::size_t(k)];
    for (const auto& band : r.pass_hz)
      if (hz >= band[0] && hz <= band[1]) r.ripple_db = std::max(r.ripple_db.value_or(0.0), std::fabs(db));
    for (const auto& band : r.stop_hz)
      if (hz >= band[0] && hz <= band[1])
        r.attenuation_db = std::min(r.attenuation_db.value_or(std::numeric_limits<double>::infinity()), -db);
  }
  for (int k = 1; k < fine_points; ++k) {
    const double g0 = gain[std::size_t(k - 1)] - 0.5, g1 = gain[std::size_t(k)] - 0.5;
    // A gain of exactly 0.5 counts as above, so a crossing through a grid point is recorded once.
    // Differing signs also make g0 - g1 nonzero. Gains 0.6 and 0.4 give t = 0.5, midway between
    // the two points.
    if ((g0 < 0) != (g1 < 0)) {
      const double t = g0 / (g0 - g1);
      r.edges_hz.push_back(r.fine_hz[std::size_t(k - 1)] + t * (r.fine_hz[std::size_t(k)] - r.fine_hz[std::size_t(k - 1)]));
    }
  }
  return r;
}

bool passes_nothing(const DesignReport& r) {
  // |H| is at most the sum of |h[n]| at any frequency: below 1e-5, -100 dB,
  // nothing is left of any signal (a Blackman window's ends are -1.4e-17,
  // not 0, in floating point).
  double sum = 0;
  for (float v : r.h) sum += std::fabs(static_cast<double>(v));
  return sum < 1e-5;
}

// One row per value under four fixed columns, with a field left empty where it has no meaning.
// Band rows put the lower edge in freq_Hz and the upper in value. The index of an "h" row counts
// from first_tap, not from the start of the points.
std::string report_csv(const DesignReport& r) {
  std::string out = "section,index,freq_Hz,value\n";
  const auto row = [&out](const char* section, std::size_t index, const std::string& hz, const std::string& value) {
    out += std::string(section) + "," + std::to_string(index) + "," + hz + "," + value + "\n";
  };
  for (std::size_t n = 0; n < r.h.size(); ++n) row("h", n, "", g9(r.h[n]));
  row("first_tap", 0, "", std::to_string(r.first_tap));
  row("delay_removed_samples", 0, "", g9(r.delay_removed));
  row("delay_kept_samples", 0, "", g9(r.delay_kept));
  for (std::size_t k = 0; k < r.bin_hz.size(); ++k) row("bin_dB", k, g9(r.bin_hz[k]), g9(r.bin_db[k]));
  for (std::size_t k = 0; k < r.fine_hz.size(); ++k) row("fine_dB", k, g9(r.fine_hz[k]), g9(r.fine_db[k]));
  for (std::size_t k = 0; k < r.pass_hz.size(); ++k) row("passband_Hz", k, g9(r.pass_hz[k][0]), g9(r.pass_hz[k][1]));
  for (std::size_t k = 0; k < r.stop_hz.size(); ++k) row("stopband_Hz", k, g9(r.stop_hz[k][0]), g9(r.stop_hz[k][1]));
  row("ripple_dB", 0, "", r.ripple_db ? g9(*r.ripple_db) : "");
  row("attenuation_dB", 0, "", r.attenuation_db ? g9(*r.attenuation_db) : "");
  for (std::size_t k = 0; k < r.edges_hz.size(); ++k) row("edge_6dB", k, g9(r.edges_hz[k]), "");
  return out;
}

std::string report_json(const DesignReport& r) {
  // An unset figure and an infinite one both come out as null, so only the CSV tells a missing
  // stop band (empty) from infinite attenuation.
  const auto optional = [](const std::optional<double>& v) { return v ? json_number(*v) : "null"; };
  text::JsonWriter w;
  w.begin_object().key("design").value(design_text(r.design)).key("band").value(band_name(r.design.band));
  w.key("f1_hz").number(json_number(r.design.f1_hz));
  // f2_hz, like kaiser_beta below, appears only when the design uses it; readers must not expect
  // the key otherwise.
  if (r.design.band == FirBand::bandpass || r.design.band == FirBand::bandstop)
    w.key("f2_hz").number(json_number(r.design.f2_hz));
  w.key("window").value(window_name(r.design.window));
  if (r.design.window == FirWindow::kaiser) w.key("kaiser_beta").number(json_number(r.design.kaiser_beta));
  w.key("form").value(r.design.form == FirForm::symmetric ? "symmetric" : "periodic");
  w.key("unit_gain").value(r.design.scale == FirScale::unit_gain);
  w.key("taps").value(r.taps).key("points").value(r.points).key("h");
  // Widened to double only to fit json_list; the nine digits printed are enough to recover each
  // float exactly.
  json_list(w, std::vector<double>(r.h.begin(), r.h.end()));
  w.key("first_tap").value(r.first_tap);
  w.key("delay_removed_samples").number(json_number(r.delay_removed));
  w.key("delay_kept_samples").number(json_number(r.delay_kept));
  w.key("bins").begin_object().key("freq_Hz");
  json_list(w, r.bin_hz);
  w.key("dB");
  json_list(w, r.bin_db);
  w.end_object().key("fine").begin_object().key("freq_Hz");
  json_list(w, r.fine_hz);
  w.key("dB");
  json_list(w, r.fine_db);
  w.end_object().key("passband_Hz");
  json_bands(w, r.pass_hz);
  w.key("stopband_Hz");
  json_bands(w, r.stop_hz);
  w.key("ripple_dB").number(optional(r.ripple_db)).key("attenuation_dB").number(optional(r.attenuation_db));
  w.key("edges_6dB_Hz");
  json_list(w, r.edges_hz);
  w.key("passes_nothing").value(passes_nothing(r)).end_object().end_line();
  return w.take();
}

}  // namespace ecg::lab
