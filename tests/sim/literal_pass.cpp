/*
 * Evaluates one filter pass as a product of spectra in the shared state buffers: the design's
 * transform is parked in s3 and s4, since the samples' transform reuses s1 and s2, and the inverse
 * of the product lands in dc.
 */
#include "tests/sim/literal_pass.h"

#include "dsp/dft.h"
#include "dsp/filter.h"
#include "sim/filterpass.h"
#include "state/state.h"

namespace ecg::test {

void literal_filter_pass(int c) {
  const int n_len = tolead < 0 ? 0 : bounded_count(tolead);
  const int m = n_len / 2;
  filt(c);
  for (i = 0; i < n_len; ++i) xr[i] = h[i];
  dft_literal();
  for (i = 0; i < n_len; ++i) {
    s3[i] = s1[i];
    s4[i] = s2[i];
  }
  for (i = 1; i < n_len; ++i) xr[i] = leads[i];
  dft_literal();
  for (int k = 1; k < n_len; ++k) {
    const double a = s1[k], b = s2[k], p = s3[k], q = s4[k];
    s1[k] = static_cast<float>(a * p - b * q);
    s2[k] = static_cast<float>(b * p + a * q);
  }
  idft_literal();
  // With n_len 230, m is 115: leads[1..115] take dc[114] down to dc[0], then leads[116..229] take
  // dc[229] down to dc[116].
  for (i = 1; i <= m; ++i) leads[i] = dc[m - i];
  for (i = static_cast<int16_t>(m + 1); i < n_len; ++i) leads[i] = dc[3 * m - i];
}

void literal_filter_step() {
  if (p3 == 4) p3 = 2;
  if (p3 < 1) return;
  literal_filter_pass(p3);
  if (ha == 3) literal_filter_pass(high_pass);
  smooth();
}

}  // namespace ecg::test
