// The figures of a lesson sheet: one run of the record (lab/figures.h), so
// the noisy and the filtered strip carry the same noise draws; the marks are
// those of the fresh detection `ecg-tool qrs` makes.
#include "lab/sheet.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "lab/design.h"
#include "records/codes.h"
#include "state/state.h"
#include "text/number.h"

namespace ecg::lab {

namespace {

std::string listed(const CodeName* c) { return std::to_string(c->code) + "." + c->label; }

}  // namespace

std::string pass_text(const FilterPass& pass, int n_len) {
  if (pass.kind == PassKind::design) return design_text(*pass.design, n_len);
  const CodeName* c = find_code(filter_codes, pass.code);
  if (!pass.design || !c) return "filter " + std::to_string(pass.code) + " (no design: h as it stands)";
  // The cut-offs as design_text writes them, after the code's name.
  const FirDesign& d = *pass.design;
  char buf[96];
  if (d.band == FirBand::bandpass || d.band == FirBand::bandstop)
    std::snprintf(buf, sizeof buf, "%s %.10g-%.10g Hz", c->name, d.f1_hz, d.f2_hz);
  else
    std::snprintf(buf, sizeof buf, "%s %.10g Hz", c->name, d.f1_hz);
  return buf;
}

std::string steps_text(const FilterSteps& s, int n_len) {
  if (s.passes.empty()) return "none";
  std::string out;
  for (const FilterPass& pass : s.passes) {
    if (!out.empty()) out += ", then ";
    out += pass_text(pass, n_len);
  }
  out += s.smoothing ? ", then 1-2-1 smoothing" : "; no smoothing";
  if (s.rewritten()) {
    out += " (filter ";
    out += std::to_string(s.p3_chosen);
    out += " chosen; the program keeps it as ";
    out += std::to_string(s.p3_kept);
    out += ")";
  }
  return out;
}

// The strips' range and scale: every value of the three traces and the
// calibration pulse inside whole large squares, at the largest standard
// gain that fits the room (or the one asked for) and the fastest standard
// speed that fits the trace and pulse in the column's width; what does not
// fit even at 5 mm/mV is clipped.
Paper lay_out(const Figures& d, const PaperChoice& choice) {
  Paper p;
  const double last_s = (d.samples > 0 ? d.samples - 1 : 0) * seconds_per_sample;
  const auto t0_for = [](double speed) {
    // 2 mm of paper, the pulse, 3 mm, then up to the next large line.
    return std::ceil((2.0 + calibration_s * speed + 3.0) / large_mm - 1e-9) * large_mm;
  };
  p.mm_per_s = choice.mm_per_s;
  if (p.mm_per_s <= 0) {
    for (const double speed : speeds_mm_per_s) {
      p.mm_per_s = speed;
      if (t0_for(speed) + last_s * speed <= p.width_mm + 1e-9) break;
    }
  }
  p.t0_mm = t0_for(p.mm_per_s);
  p.seconds = (p.width_mm - p.t0_mm) / p.mm_per_s;

  double lo = 0.0, hi = calibration_mv;
  for (const Trace* t : {&d.raw, &d.noisy, &d.filtered})
    for (std::size_t n = 0; n < t->plotted.size(); ++n) {
      const double v = t->mv(n);
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  fit_gain(p, lo, hi, choice.mm_per_mv, strip_max_height_mm);
  return p;
}

void fit_gain(Paper& p, double lo, double hi, double mm_per_mv, double room_mm) {
  std::vector<double> gains(std::begin(gains_mm_per_mv), std::end(gains_mm_per_mv));
  if (mm_per_mv > 0) gains = {mm_per_mv};
  for (const double gain : gains) {
    const double large = large_mm / gain;
    p.mm_per_mv = gain;
    // A little room so that a peak on a large line is not drawn on the edge;
    // none below the baseline when nothing goes there.
    p.mv_low = lo < 0 ? std::floor((lo - 0.02) / large) * large : 0.0;
    p.mv_high = std::ceil((hi + 0.02) / large) * large;
    if (p.height_mm() <= room_mm + 1e-9) return;
  }
  // Wild samples, or a gain too large: a window around the middle that
  // keeps the baseline and the pulse, the rest clipped.
  const double large = p.large_mv();
  const double span = std::max(1.0, std::floor(room_mm / large_mm + 1e-9)) * large;
  const double top_needed = std::ceil((calibration_mv + 0.02) / large) * large;
  double low = std::round((p.mv_low + p.mv_high - span) / 2 / large) * large;
  low = std::min(low, 0.0);
  if (low + span < top_needed) low = top_needed - span;
  p.mv_low = low;
  p.mv_high = low + span;
  p.clipped = true;
}

DbAxis db_axis(const Figures& d) {
  DbAxis axis;
  double db_max = -std::numeric_limits<double>::infinity();
  for (const Trace* t : {&d.raw, &d.noisy, &d.filtered})
    for (std::size_t k = 0; k < t->magnitude.size(); ++k) {
      const double db = amplitude_db(t->magnitude[k], static_cast<int>(k), d.samples);
      if (std::isfinite(db)) db_max = std::max(db_max, db);
    }
  // A bin of 0 is -infinity dB: with no other bin, no top can be found.
  if (!std::isfinite(db_max)) return axis;
  axis.empty = false;
  axis.top_db = std::ceil(db_max / 10) * 10;
  axis.bottom_db = axis.top_db - db_axis_depth;
  return axis;
}

std::string lead_text(int16_t code) {
  const std::string name = lead_name(code);
  if (code >= 1 && code <= 4) return name + " (code " + std::to_string(code) + ")";
  return name + " (code " + std::to_string(code) + ": any code but 1..4 reads " + name + ")";
}

std::string age_text(int16_t age) { return age > 0 ? "age " + std::to_string(age) : "age not given"; }

std::string sex_text(char sex) {
  const auto c = static_cast<unsigned char>(sex);
  if (c > 0x20 && c < 0x7f) return std::string("sex ") + sex;
  return "sex not given";
}

std::string noise_text(int16_t code) {
  if (const CodeName* c = find_code(noise_codes, code)) return listed(c);
  return std::to_string(code) + ": none (taken as " + listed(find_code(noise_codes, 4)) + ")";
}

std::string filter_text(int16_t code) {
  if (const CodeName* c = find_code(filter_codes, code)) return listed(c);
  if (code < 0) return std::to_string(code) + ": none (taken as " + listed(find_code(filter_codes, 0)) + ")";
  return std::to_string(code) + ": no such design (the pass keeps only the mean)";
}

std::string passes_text(int16_t ha_code, int16_t p3_code) {
  return steps_text(filter_steps(ha_code, p3_code, FilterPlan{}), buffer_len);
}


namespace {

std::string figure(double v) { return text::significant(v, 6); }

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
  return steps_text(filter_steps(ha_code, p3_code, plan), n_len);
}

SheetData sheet_data(const ecg& record, const Codes& codes, const RunPlan& plan, uint32_t seed,
                     const PaperChoice& choice) {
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
  d.paper = lay_out(d, choice);
  d.spectrum = db_axis(d);
  d.lead_text = lead_text(codes.leadz);
  d.noise_text = noise_text(codes.ha, plan.noise);
  d.filter_text = filter_text(codes.p3, plan.filter, d.samples);
  d.passes_text = steps_text(d.filtering.steps, d.samples);
  return d;
}

}  // namespace ecg::lab
