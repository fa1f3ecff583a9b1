#include "lab/design.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ecg::lab {

namespace {

std::optional<double> number(std::string_view s) {
  double v = 0;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (first != last && *first == '+') ++first;
  auto [p, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || p != last || first == last || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string figure(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

const char* band_name(FirBand b) {
  switch (b) {
    case FirBand::lowpass: return "lowpass";
    case FirBand::highpass: return "highpass";
    case FirBand::bandpass: return "bandpass";
    case FirBand::bandstop: return "bandstop";
  }
  return "lowpass";
}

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
    if (!f || !(*f > 0 && *f < nyquist)) return std::nullopt;
    d.f1_hz = *f;
    return d;
  }
  // The dash between the two cut-offs is the first one after a digit.
  std::size_t dash = std::string_view::npos;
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

bool parse_window(std::string_view text, FirDesign& d) {
  struct Name {
    const char* text;
    FirWindow window;
  };
  for (const Name& n : {Name{"rect", FirWindow::rect}, Name{"hann", FirWindow::hann}, Name{"hamming", FirWindow::hamming},
                        Name{"blackman", FirWindow::blackman}})
    if (text == n.text) {
      d.window = n.window;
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

std::string design_spec(const FirDesign& d) {
  std::string s = std::string(band_name(d.band)) + ":" + figure(d.f1_hz);
  if (d.band == FirBand::bandpass || d.band == FirBand::bandstop) s += "-" + figure(d.f2_hz);
  return s;
}

std::string design_text(const FirDesign& d, int n_len) {
  const std::string spec = design_spec(d);
  return std::string(band_name(d.band)) + " " + spec.substr(spec.find(':') + 1) + " Hz, " +
         std::to_string(taps_for(d, n_len)) + " taps, " + window_text(d) + " window";
}

}  // namespace ecg::lab
