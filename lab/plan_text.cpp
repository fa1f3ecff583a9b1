#include "lab/plan_text.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "lab/design.h"

namespace ecg::lab {

namespace {

// A decimal number lo..hi and nothing else.
std::optional<double> real(std::string_view s, double lo, double hi) {
  if (s.empty() || s.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
  const std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v) || v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace

PlanText parse_plan_text(std::string_view text) {
  PlanText p;
  std::optional<FirDesign> design;
  FirDesign shape;
  bool taps = false, window = false, mains_mv = false, symmetric = false, unit_gain = false;
  auto bad = [&p](std::string_view key, std::string_view value, const std::string& must) {
    p.error = std::string(key) + " '" + std::string(value) + "' " + must;
    return p;
  };
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (key == "design") {
      design = parse_design(value);
      if (!design) return bad(key, value, design_form);
    } else if (key == "taps") {
      const auto v = real(value, 1, max_taps);
      if (!v || *v != std::floor(*v)) return bad(key, value, "must be a whole number from 1 to 230");
      shape.taps = static_cast<int>(*v);
      taps = true;
    } else if (key == "window") {
      if (!parse_window(value, shape)) return bad(key, value, window_form);
      window = true;
    } else if (key == "symmetric" || key == "unit_gain") {
      if (value != "0" && value != "1") return bad(key, value, "must be 0 or 1");
      (key == "symmetric" ? symmetric : unit_gain) = value == "1";
    } else if (key == "smoothing") {
      if (value != "0" && value != "1") return bad(key, value, "must be 0 or 1");
      p.plan.filter.smoothing = value == "1";
    } else if (key == "gain") {
      const auto v = real(value, 0, 100);
      if (!v) return bad(key, value, "must be a number from 0 to 100");
      p.plan.noise.gain = *v;
    } else if (key == "mains") {
      if (value != "50" && value != "60") return bad(key, value, "must be 50 or 60 (Hz)");
      p.plan.noise.mains_hz = value == "50" ? 50 : 60;
    } else if (key == "mains_mv") {
      const auto v = real(value, 0, 10);
      if (!v || !(*v > 0)) return bad(key, value, "must be a number above 0 and at most 10 (mV)");
      p.plan.noise.mains_mv = *v;
      mains_mv = true;
    } else if (key == "white") {
      const auto v = real(value, -40, 100);
      if (!v) return bad(key, value, "must be a number from -40 to 100 (dB)");
      p.plan.noise.white_snr_db = *v;
    } else {
      p.error = "no option named " + std::string(key);
      return p;
    }
  }
  if (mains_mv && p.plan.noise.mains_hz == 0) {
    p.error = "mains_mv only with mains 50 or 60";
    return p;
  }
  if (!design && (taps || window || symmetric || unit_gain)) {
    p.error = std::string(taps ? "taps" : window ? "window" : symmetric ? "symmetric" : "unit_gain") + " only with a design";
    return p;
  }
  if (design) {
    if (taps) design->taps = shape.taps;
    if (window) {
      design->window = shape.window;
      design->kaiser_beta = shape.kaiser_beta;
    }
    if (symmetric) design->form = FirForm::symmetric;
    if (unit_gain) design->scale = FirScale::unit_gain;
    if (const std::string why = design_refusal(*design, design->taps > 0 ? design->taps : max_taps); !why.empty()) {
      p.error = "unit_gain: " + why;
      return p;
    }
    p.plan.filter.design = design;
  }
  p.own = !(p.plan == RunPlan{});
  return p;
}

}  // namespace ecg::lab
