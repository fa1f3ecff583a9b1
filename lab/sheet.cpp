// The figures of a lesson sheet: one run of the record (lab/figures.h), so
// the noisy and the filtered strip carry the same noise draws; the marks are
// those of the fresh detection `ecg-tool qrs` makes.
#include "lab/sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lab/design.h"
#include "records/forms.h"
#include "state/state.h"

namespace ecg::lab {

namespace {

const char* pass_name(int code) {
  switch (code) {
    case low_pass: return "low-pass";
    case band_reject: return "band-reject";
    case high_pass: return "high-pass";
    default: return "no design";
  }
}

}  // namespace

// The strips' range and scale: every value of the three traces inside whole
// major squares, at the larger of the two standard gains (50 mm/s, 20 mm/mV
// or 25 mm/s, 10 mm/mV) that fits the room; what does not fit even then is
// clipped, since smaller squares would no longer carry legible labels.
Paper lay_out(const Figures& d) {
  double lo = 0.0, hi = 0.0;
  for (const Trace* t : {&d.raw, &d.noisy, &d.filtered})
    for (std::size_t n = 0; n < t->plotted.size(); ++n) {
      const double v = t->mv(n);
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  // A little room so that a peak on a major line is not drawn on the edge;
  // none below or above the baseline when nothing goes there.
  if (lo < 0) lo = std::floor((lo - 0.02) / major_mv) * major_mv;
  if (hi > 0) hi = std::ceil((hi + 0.02) / major_mv) * major_mv;
  if (hi - lo < 2 * major_mv) hi = lo + 2 * major_mv;

  Paper p;
  const double last_s = (d.samples - 1) * seconds_per_sample;
  // At least a second of paper, so that a short lead still has a time axis.
  p.seconds = std::max(5.0, std::ceil(last_s / major_s - 1e-9)) * major_s;
  // Speed and gain in the ratio that keeps the squares square.
  for (const double gain : {20.0, 10.0}) {
    p.mm_per_mv = gain;
    p.mm_per_s = gain * fine_mv / fine_s;
    if ((hi - lo) * gain <= strip_max_height_mm + 1e-9 && p.seconds * p.mm_per_s <= strip_max_width_mm + 1e-9) break;
  }
  const double room_mv = std::floor(strip_max_height_mm / p.mm_per_mv / major_mv + 1e-9) * major_mv;
  if (hi - lo > room_mv + 1e-9) {
    // Wild samples: keep the window around the middle and clip the rest.
    const double mid = std::round((lo + hi) / 2 / major_mv) * major_mv;
    lo = mid - std::floor(room_mv / 2 / major_mv) * major_mv;
    hi = lo + room_mv;
    p.clipped = true;
  }
  p.mv_low = lo;
  p.mv_high = hi;
  return p;
}

const char* lead_name(int16_t code) {
  const ecg probe{};
  const Lead& l = select_lead(probe, code);
  return &l == &probe.l2 ? "II" : &l == &probe.v1 ? "V1" : &l == &probe.v4 ? "V4" : "V6";
}

std::string lead_text(int16_t code) {
  if (const char* label = lead_label(code))
    return std::to_string(code) + "." + label + (code == 1 ? " (II)" : "");
  return std::to_string(code) + ": V6 (any code but 1..4 reads V6)";
}

std::string noise_text(int16_t code) {
  if (const char* label = noise_label(code)) return std::to_string(code) + "." + label;
  return std::to_string(code) + ": none (taken as 4.No Noise)";
}

std::string filter_text(int16_t code) {
  if (const char* label = filter_label(code)) return std::to_string(code) + "." + label;
  if (code < 0) return std::to_string(code) + ": none (taken as 0.No Filter)";
  return std::to_string(code) + ": no such design (the pass keeps only the mean)";
}

std::string passes_text(int16_t ha_code, int16_t p3_code) {
  const std::vector<int> codes = pass_codes(ha_code, p3_code);
  if (codes.empty()) return "none";
  std::string s = pass_name(codes[0]);
  if (codes.size() > 1) s += std::string(", then ") + pass_name(codes[1]) + " (composite noise)";
  if (p3_code == 4 && codes.size() == 1) s += " (high-pass too only with composite noise)";
  return s + "; then 1-2-1 smoothing";
}

namespace {

std::string figure(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

std::string noise_text(int16_t ha_code, const NoisePlan& plan) {
  std::string s = noise_text(ha_code);
  if (plan.gain != 1.0) s += " x " + figure(plan.gain);
  if (plan.mains_hz > 0) s += ", + " + std::to_string(plan.mains_hz) + " Hz mains " + figure(plan.mains_mv) + " mV";
  if (plan.white_snr_db) s += ", + white noise at " + figure(*plan.white_snr_db) + " dB SNR";
  return s;
}

std::string filter_text(int16_t p3_code, const FilterPlan& plan, int n_len) {
  if (plan.design) return design_text(*plan.design, n_len);
  return filter_text(p3_code);
}

std::string passes_text(int16_t ha_code, int16_t p3_code, const FilterPlan& plan, int n_len) {
  if (!plan.design) {
    std::string s = passes_text(ha_code, p3_code);
    const std::string smoothing = "; then 1-2-1 smoothing";
    if (!plan.smoothing && s.size() > smoothing.size() && s.ends_with(smoothing))
      s = s.substr(0, s.size() - smoothing.size()) + "; no smoothing";
    return s;
  }
  return design_text(*plan.design, n_len) + (ha_code == 3 ? ", then high-pass (composite noise)" : "") +
         (plan.smoothing ? "; then 1-2-1 smoothing" : "; no smoothing");
}

SheetData sheet_data(const ecg& record, const Codes& codes, const RunPlan& plan, uint32_t seed) {
  SheetData d;
  static_cast<Figures&>(d) = record_figures(record, codes, plan, seed);
  d.plan = plan;
  d.name = record.name();
  d.age = record.age;
  d.sex = record.sex;
  d.codes = codes;
  d.seed = seed;
  reset_state();
  d.qrs = fresh_qrs(record, codes.leadz);
  reset_state();
  d.paper = lay_out(d);
  d.lead_text = lead_text(codes.leadz);
  d.noise_text = noise_text(codes.ha, plan.noise);
  d.filter_text = filter_text(codes.p3, plan.filter, d.samples);
  d.passes_text = passes_text(codes.ha, codes.p3, plan.filter, d.samples);
  return d;
}

}  // namespace ecg::lab
