#include "tools/import/resample.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "tools/import/text.h"

namespace ecg::import {

namespace {

constexpr double margin_s = 2.0;  // the best sinc filter reaches about 1.25 s each way
constexpr int64_t margin_out = static_cast<int64_t>(margin_s * record_rate_hz);

}  // namespace

std::vector<float> padded_span(const std::vector<double>& samples, int64_t first, int64_t span_first,
                               int64_t span_count) {
  std::vector<double> x = samples;
  // Hold the last valid value over missing samples; before the first valid
  // one, take it; with none at all, 0.
  auto valid = std::find_if(x.begin(), x.end(), [](double v) { return !std::isnan(v); });
  double held = valid == x.end() ? 0.0 : *valid;
  for (double& v : x) {
    if (std::isnan(v)) v = held;
    else held = v;
  }
  std::vector<float> out(static_cast<std::size_t>(span_count));
  const auto n = static_cast<int64_t>(x.size());
  for (int64_t k = 0; k < span_count; ++k) {
    const int64_t i = span_first + k - first;  // index into x
    double v = 0;
    if (n == 0) {
      v = 0;
    } else if (i < 0) {
      const int64_t j = std::min(-i, n - 1);
      v = 2 * x[0] - x[static_cast<std::size_t>(j)];
    } else if (i >= n) {
      const int64_t j = std::max<int64_t>(0, 2 * (n - 1) - i);
      v = 2 * x[static_cast<std::size_t>(n - 1)] - x[static_cast<std::size_t>(j)];
    } else {
      v = x[static_cast<std::size_t>(i)];
    }
    out[static_cast<std::size_t>(k)] = static_cast<float>(v);
  }
  return out;
}

Result<std::vector<double>> at_125_hz(Source& source, int signal, double start_s, int64_t count) {
  const SignalInfo& info = source.signals().at(static_cast<std::size_t>(signal));
  const double fs = info.rate_hz;
  if (!(fs >= min_rate_hz && fs <= max_rate_hz))
    return data_error(source.where(), "signal " + printable(info.label) + " is sampled at " + std::to_string(fs) +
                                          " Hz; 0.49 to 32000 Hz can be converted");
  auto length = source.length_of(signal);
  if (!length) return length.error();
  if (count <= 0) return std::vector<double>{};

  const double step = fs / record_rate_hz;  // input samples per output sample
  const double ratio = record_rate_hz / fs;
  const double p = start_s * fs;  // input position of the first value wanted
  // The converter starts m outputs early at input sample i0; those lead-in
  // outputs are spaced to land output m exactly on p (see the file comment).
  const int64_t m = margin_out;
  const auto i0 = static_cast<int64_t>(std::floor(p - static_cast<double>(m) * step));
  const double lead_in_ratio = static_cast<double>(m) / (p - static_cast<double>(i0));
  const auto i1 = static_cast<int64_t>(std::ceil(p + static_cast<double>(count - 1) * step)) + 1 +
                  static_cast<int64_t>(std::ceil(margin_s * fs));
  const int64_t a = std::clamp<int64_t>(i0, 0, *length);
  const int64_t b = std::clamp<int64_t>(i1, a, *length);
  auto real = source.read(signal, a, b - a);
  if (!real) return real.error();
  const std::vector<float> in = padded_span(*real, a, i0, i1 - i0);

  auto fail = [&](const std::string& what) { return data_error(source.where(), "libsamplerate: " + what); };
  int rc = 0;
  std::unique_ptr<SRC_STATE, SRC_STATE* (*)(SRC_STATE*)> st(src_new(SRC_SINC_BEST_QUALITY, 1, &rc), src_delete);
  if (!st) return fail(src_strerror(rc));
  std::vector<float> out(static_cast<std::size_t>(m + count));
  // Lead-in: exactly m outputs at the lead-in ratio.
  SRC_DATA d{};
  d.data_in = in.data();
  d.input_frames = static_cast<long>(in.size());
  d.data_out = out.data();
  d.output_frames = static_cast<long>(m);
  d.src_ratio = lead_in_ratio;
  if ((rc = src_set_ratio(st.get(), lead_in_ratio)) != 0 || (rc = src_process(st.get(), &d)) != 0)
    return fail(src_strerror(rc));
  if (d.output_frames_gen != m) return fail("the lead-in came out short");
  // Then the record grid itself, a step change of ratio.
  long used = d.input_frames_used;
  int64_t made = m;
  if ((rc = src_set_ratio(st.get(), ratio)) != 0) return fail(src_strerror(rc));
  while (made < m + count) {
    SRC_DATA e{};
    e.data_in = in.data() + used;
    e.input_frames = static_cast<long>(in.size()) - used;
    e.data_out = out.data() + made;
    e.output_frames = static_cast<long>(m + count - made);
    e.src_ratio = ratio;
    e.end_of_input = 1;
    if ((rc = src_process(st.get(), &e)) != 0) return fail(src_strerror(rc));
    if (e.output_frames_gen == 0) break;
    used += e.input_frames_used;
    made += e.output_frames_gen;
  }
  if (made < m + count)
    return fail("gave " + std::to_string(made) + " values, " + std::to_string(m + count) + " were needed");
  std::vector<double> values(static_cast<std::size_t>(count));
  for (int64_t n = 0; n < count; ++n) values[static_cast<std::size_t>(n)] = out[static_cast<std::size_t>(m + n)];
  return values;
}

}  // namespace ecg::import
