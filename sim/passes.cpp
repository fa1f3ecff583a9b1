// The filtering step as a list. The rules of the step live here alone:
// filter code 4 is kept as the band-reject, composite noise adds a high-pass
// pass, a code below 1 (without a design of one's own) runs nothing, not even
// the smoothing. The responses are those of apply_spectrum: the product of
// the spectra is formed from bin 1 on, so bin 0 keeps the signal's value.
#include "sim/passes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/dft.h"
#include "sim/filterpass.h"
#include "state/state.h"

namespace ecg {

FilterSteps filter_steps(int16_t ha_code, int16_t p3_code, const FilterPlan& plan) {
  FilterSteps s;
  s.p3_chosen = p3_code;
  s.p3_kept = p3_code;
  if (plan.design) {
    s.passes.push_back({PassKind::design, 0, plan.design});
  } else {
    if (p3_code == band_reject_composite) s.p3_kept = band_reject;
    if (s.p3_kept < 1) return s;
    const bool designed = s.p3_kept >= low_pass && s.p3_kept <= high_pass;
    s.passes.push_back({PassKind::code, s.p3_kept,
                        designed ? std::optional<FirDesign>(specified_design(s.p3_kept)) : std::nullopt});
  }
  if (ha_code == composite_noise) s.passes.push_back({PassKind::code, high_pass, specified_design(high_pass)});
  s.smoothing = plan.smoothing;
  return s;
}

RunDescription describe_filtering(int16_t ha_code, int16_t p3_code, const FilterPlan& plan, int n_len,
                                  const float* h_now) {
  RunDescription d;
  d.steps = filter_steps(ha_code, p3_code, plan);
  n_len = n_len < 0 ? 0 : n_len > buffer_len ? buffer_len : n_len;
  d.points = n_len;
  const std::size_t bins = n_len > 0 ? std::size_t(n_len / 2 + 1) : 0;
  d.passes = std::vector<PassResponse>(d.steps.passes.size());
  if (!d.passes.empty()) d.applied.assign(bins, 1.0);
  for (std::size_t p = 0; p < d.passes.size(); ++p) {
    PassResponse& r = d.passes[p];
    r.pass = d.steps.passes[p];
    Buffer hb{}, re{}, im{};
    if (r.pass.design) {
      design_fir(*r.pass.design, n_len, hb.data());
      r.edges = band_edges(*r.pass.design);
    } else if (h_now) {
      std::copy(h_now, h_now + n_len, hb.begin());
    }
    r.h.assign(hb.begin(), hb.begin() + n_len);
    if (n_len > 0) dft_of(n_len, hb.data(), re.data(), im.data());
    r.design_gain.assign(bins, 0.0);
    r.applied.assign(bins, 0.0);
    for (std::size_t k = 0; k < bins; ++k) {
      r.design_gain[k] = std::hypot(static_cast<double>(re[k]), static_cast<double>(im[k]));
      r.applied[k] = k == 0 ? 1.0 : r.design_gain[k];
      d.applied[k] *= r.applied[k];
    }
  }
  return d;
}

std::vector<double> smoothing_response(int n_len) {
  std::vector<double> g;
  for (int k = 0; n_len > 0 && k <= n_len / 2; ++k) g.push_back((1.0 + std::cos(2.0 * std::numbers::pi * k / n_len)) / 2.0);
  return g;
}

}  // namespace ecg
