// The filtering pass. The filter is centred on m = N / 2 and `idft` returns
// its sequence circularly reversed, so reading dc backwards from m puts the
// filtered trace back in time with its input. Bin 0 of the product keeps the
// signal's own value: the pass keeps the mean whatever the filter.
//
// The design and spectrum of each (code, N) are kept after first use; every
// buffer still ends exactly as the literal pass leaves it.
#include "sim/filterpass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "state/state.h"
#include "dsp/dft.h"
#include "dsp/filter.h"
#include "sim/passes.h"

namespace ecg {

namespace {

int points() { return tolead < 0 ? 0 : bounded_count(tolead); }

void copy_first(int n_len, const Buffer& from, Buffer& to) {
  std::copy_n(from.begin(), n_len, to.begin());
}

struct Design {
  Buffer h{};
  Buffer re{}, im{};
};

std::unique_ptr<Design>& kept_design(int c, int n_len) {
  static std::array<std::unique_ptr<Design>, 3 * (buffer_len + 1)> kept;
  return kept[std::size_t(c - low_pass) * (buffer_len + 1) + std::size_t(n_len)];
}

// The first half of a pass: h designed, xr = h, s1 + j s2 its spectrum.
void design_and_transform(int c, int n_len) {
  if (c < low_pass || c > high_pass) {
    filt(c);
    for (i = 0; i < n_len; ++i) xr[i] = h[i];
    dft();
    return;
  }

  auto& slot = kept_design(c, n_len);
  if (!slot) {
    filt(c);
    for (i = 0; i < n_len; ++i) xr[i] = h[i];
    dft();
    slot = std::make_unique<Design>();
    copy_first(n_len, h, slot->h);
    copy_first(n_len, s1, slot->re);
    copy_first(n_len, s2, slot->im);
    return;
  }
  copy_first(n_len, slot->h, h);
  copy_first(n_len, slot->re, s1);
  copy_first(n_len, slot->im, s2);
  copy_first(n_len, h, xr);
  i = static_cast<int16_t>(n_len);
}

// The second half of a pass, once h is in xr and its spectrum in s1 + j s2.
// The loops run on local indices, which the compiler can vectorise; the
// shared index ends where the pass's own loops leave it.
void apply_spectrum(int n_len) {
  const int m = n_len / 2;
  copy_first(n_len, s1, s3);
  copy_first(n_len, s2, s4);
  // xr[0] keeps h[0]: leads[0] is never part of the signal.
  for (int k = 1; k < n_len; ++k) xr[k] = leads[k];
  dft();

  for (int k = 1; k < n_len; ++k) {
    const double a = s1[k], b = s2[k], p = s3[k], q = s4[k];
    s1[k] = static_cast<float>(a * p - b * q);
    s2[k] = static_cast<float>(b * p + a * q);
  }

  idft();

  for (int k = 1; k <= m; ++k) leads[k] = dc[m - k];
  // For odd N this reads one element lower than the circular formula would;
  // the trace keeps that shift.
  for (int k = m + 1; k < n_len; ++k) leads[k] = dc[3 * m - k];
  i = static_cast<int16_t>(std::max(n_len, m + 1));
}

}  // namespace

void prepare_filters(int n_len) {
  if (n_len < 0 || n_len > buffer_len) return;
  for (int c = low_pass; c <= high_pass; ++c) {
    auto d = std::make_unique<Design>();
    design_filter(c, n_len, d->h.data());
    dft_of(n_len, d->h.data(), d->re.data(), d->im.data());
    auto& slot = kept_design(c, n_len);
    if (!slot) slot = std::move(d);
  }
}

void filter_pass(int c) {
  const int n_len = points();
  design_and_transform(c, n_len);
  apply_spectrum(n_len);
}

void filter_pass(const FirDesign& d) {
  const int n_len = points();
  design_fir(d, n_len, h.data());
  for (i = 0; i < n_len; ++i) xr[i] = h[i];
  dft();
  apply_spectrum(n_len);
}

void smooth() {
  const int n_len = points();
  int16_t xm1 = 0, xm2 = 0;
  for (int k = 1; k < n_len; ++k) {
    const int16_t xnt = trunc16(leads[k]);
    // 16-bit arithmetic: the sum wraps before the division truncates.
    const auto sum = static_cast<int16_t>(xnt + 2 * xm1 + xm2);
    const auto ynt = static_cast<int16_t>(sum / 4);
    leads[k] = ynt;
    xm2 = xm1;
    xm1 = xnt;
  }
  i = static_cast<int16_t>(std::max(n_len, 1));
}

void filter_step() { filter_step(FilterPlan{}); }

void filter_step(const FilterPlan& plan) {
  const FilterSteps steps = filter_steps(ha, p3, plan);
  p3 = steps.p3_kept;
  for (const FilterPass& pass : steps.passes) {
    if (pass.kind == PassKind::design)
      filter_pass(*pass.design);
    else
      filter_pass(pass.code);
  }
  if (steps.smoothing) smooth();
}

}  // namespace ecg
