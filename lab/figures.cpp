// The figures of a run. The three series come out of one pass of the
// program's own record step: the raw lead as it loads (negated, as the noise
// step with no noise stores it), `leads` right after the noise step and
// `leads` after the filtering pass. The magnitudes go through dft_of, the
// same bits as dft, so that working them out leaves the program's state as
// the run left it for the next record.
#include "lab/figures.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/dft.h"
#include "platform/system.h"
#include "sim/sim.h"
#include "state/state.h"

namespace ecg::lab {

std::vector<double> magnitude_of(const float* x, int n) {
  if (n <= 0) return {};
  Buffer re{}, im{};
  dft_of(n, x, re.data(), im.data());
  std::vector<double> m(static_cast<std::size_t>(n / 2 + 1));
  for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::hypot(static_cast<double>(re[k]), static_cast<double>(im[k]));
  return m;
}

double bin_hz(int k, int n) { return n > 0 ? k / (n * seconds_per_sample) : 0.0; }

double rad_to_hz(double w) { return w / std::numbers::pi * (0.5 / seconds_per_sample); }

double amplitude_db(double magnitude, int k, int n) {
  if (n <= 0 || !(magnitude > 0.0)) return -std::numeric_limits<double>::infinity();
  // Bins 0 and N/2 have no mirror image; every other bin holds half its sinusoid.
  const double sides = (k == 0 || 2 * k == n) ? 1.0 : 2.0;
  return 20.0 * std::log10(magnitude * sides / n * mv_per_unit);
}

Run::Run(const Codes& codes, const RunPlan& plan, uint32_t seed) : codes_(codes), plan_(plan), seed_(seed) {}

Figures Run::next(const ecg& record) {
  if (first_) {
    // The program as start-up leaves it, with the codes set as the forms
    // would, and the run's first step.
    reset_state();
    leadz = codes_.leadz;
    ha = codes_.ha;
    p3 = codes_.p3;
    platform::srand(seed_);
    clear_buffers();
    first_ = false;
  }
  Figures f;
  const Lead& chosen = ::ecg::lead(record, leadz);
  const int n = chosen.count <= 0 ? 0 : bounded_count(chosen.count);
  f.samples = n;

  // The step as it finds h: a code filt does not design filters with that.
  f.filtering = describe_filtering(ha, p3, plan_.filter, n, h.data());

  f.raw.plotted.assign(static_cast<std::size_t>(n), 0.0f);
  for (int k = 1; k < n; ++k) f.raw.plotted[static_cast<std::size_t>(k)] = -static_cast<float>(chosen.samples[std::size_t(k)]);
  run_record(record, plan_, [&] { f.noisy.plotted.assign(leads.begin(), leads.begin() + n); });
  f.filtered.plotted.assign(leads.begin(), leads.begin() + n);
  // Serves the next record's noise, as the run re-seeds from the clock.
  platform::srand(seed_);

  for (Trace* t : {&f.raw, &f.noisy, &f.filtered}) t->magnitude = magnitude_of(t->plotted.data(), n);
  return f;
}

Figures record_figures(const ecg& record, const Codes& codes, const RunPlan& plan, uint32_t seed) {
  return Run(codes, plan, seed).next(record);
}

QrsResult fresh_qrs(const ecg& record, int16_t lead) {
  // The lead as load_lead puts it in `leads`, on an array of its own.
  const Lead& chosen = ::ecg::lead(record, lead);
  Buffer x{};
  for (int k = 1; k < samples_per_lead; ++k) x[std::size_t(k)] = static_cast<float>(chosen.samples[std::size_t(k)]);
  QrsCarry fresh;  // R time 0, slot 0 of the ring 0
  return qrs_analyse_of(bounded_count(chosen.count), x.data(), fresh);
}

}  // namespace ecg::lab
