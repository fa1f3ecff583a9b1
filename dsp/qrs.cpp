// QRS pipeline after Pan & Tompkins (IEEE Trans. Biomed. Eng. 32(3), 1985),
// on the program-wide `leads`. Not for clinical use. The truncations below
// are those of the 16-bit original and are kept on purpose: the reported
// onset, end and width depend on them.
#include "dsp/qrs.h"

#include <array>
#include <cmath>

#include "state/state.h"

namespace ecg {

namespace {

constexpr int last_index = buffer_len - 1;

// Low `bits` of trunc(x) as an unsigned number; fmod is exact, so this holds
// for every finite double, however large.
double low_bits(double x, double modulus) {
  if (!std::isfinite(x)) return 0.0;
  double w = std::fmod(std::trunc(x), modulus);
  if (w < 0.0) w += modulus;
  return w;
}

int count() {
  const int n = bounded_count(tolead);
  return n < 0 ? 0 : n;
}

}  // namespace

int16_t trunc16_wide(double x) {
  return static_cast<int16_t>(static_cast<uint16_t>(low_bits(x, 65536.0)));
}

int32_t trunc32(double x) {
  return static_cast<int32_t>(static_cast<uint32_t>(low_bits(x, 4294967296.0)));
}

void forget_detection() {
  rtime = 0;
  leads[0] = 0.0f;
}

namespace {

int bounded(int n) { return n < 0 ? 0 : n > buffer_len ? buffer_len : n; }

// The shared index as the buffer forms' loops over 1..n-1 leave it.
void leave_index(int n) { i = static_cast<int16_t>(n > 1 ? n : 1); }

}  // namespace

RPeak r_peak_of(int n, const float* x, int16_t rtime_before) {
  n = bounded(n);
  RPeak r{0, rtime_before};
  for (int k = 1; k < n; ++k) {
    const int16_t v = trunc16(x[k]);
    if (abs16(v) > abs16(r.rmax)) {
      r.rmax = v;
      r.rtime = static_cast<int16_t>(k);
    }
  }
  return r;
}

void diff_of(int n, float* x) {
  n = bounded(n);
  std::array<int16_t, buffer_len> d{};
  // Positions 1..3 are overwritten by the integrator before anything reads
  // them; they are kept for the negated square's sake only.
  d[1] = trunc16((2.0 * x[1] - x[2]) / 8);
  d[2] = trunc16((-2.0 * x[0] + 2.0 * x[2] - x[3]) / 8);
  d[3] = trunc16((-2.0 * x[1] + 2.0 * x[3] + x[4]) / 8);
  for (int k = 4; k <= n - 3; ++k)
    d[k] = trunc16((-static_cast<double>(x[k - 2]) - 2.0 * x[k - 1] + 2.0 * x[k + 1] + x[k + 2]) / 8);
  for (int k = 1; k <= n - 1; ++k) x[k] = d[k];
}

void transform_of(int n, float* x) {
  n = bounded(n);
  for (int k = 1; k < n; ++k) {
    const double v = x[k];
    x[k] = static_cast<float>(-(v * v));
  }
}

void mov_win_int_of(int n, float* x) {
  n = bounded(n);
  int32_t sum = 0;
  int ptr = 0;
  for (int k = 1; k < n; ++k) {
    if (++ptr == ring_slots) ptr = 0;
    // The ring is x[0..21] itself, so slot 0 carries the last detection's
    // value into this one.
    sum = trunc32(static_cast<double>(sum) - x[ptr]);
    sum = trunc32(static_cast<double>(sum) + x[k]);
    x[ptr] = x[k];
    const auto ly = static_cast<int16_t>(sum >> 5);  // arithmetic: rounds down
    x[k] = ly > integral_cap ? integral_cap : ly;
  }
}

int16_t qrs_onset_of(const float* x, int16_t from) {
  if (from < 0 || from > last_index) return from;
  int16_t tim = from;
  while (tim > 0 && abs16(trunc16(x[tim])) > 0) --tim;
  return tim;
}

int16_t qrs_end_of(const float* x, int16_t from) {
  if (from < 0 || from + end_lag > last_index) return from;
  int16_t jim = from;
  while (abs16(trunc16(x[jim])) != abs16(trunc16(x[jim + end_lag]))) {
    if (jim + end_lag == last_index) break;  // 219: no position left to test
    ++jim;
  }
  return jim;
}

QrsResult qrs_analyse_of(int n, float* x, QrsCarry& carry) {
  x[0] = carry.ring0;
  const RPeak peak = r_peak_of(n, x, carry.rtime);
  diff_of(n, x);
  transform_of(n, x);
  mov_win_int_of(n, x);
  QrsResult r;
  r.rmax = peak.rmax;
  r.rtime = peak.rtime;
  r.rmax_val = peak.rmax * qrs_mv_per_unit;
  r.rtime_val = peak.rtime * qrs_seconds_per_sample;
  r.tim = qrs_onset_of(x, peak.rtime);
  r.jim = qrs_end_of(x, peak.rtime);
  r.width_s = (r.jim - r.tim) * qrs_seconds_per_sample;
  carry.rtime = peak.rtime;
  carry.ring0 = x[0];
  return r;
}

// The buffer forms: the kernels on `leads` and the bounded `tolead`.

void r_peak() {
  const int n = count();
  const RPeak r = r_peak_of(n, leads.data(), rtime);
  rmax = r.rmax;
  rtime = r.rtime;
  leave_index(n);
  rmax_val = rmax * qrs_mv_per_unit;
  rtime_val = rtime * qrs_seconds_per_sample;
}

void diff() { diff_of(count(), leads.data()); }

void transform() {
  const int n = count();
  transform_of(n, leads.data());
  leave_index(n);
}

void mov_win_int() {
  const int n = count();
  mov_win_int_of(n, leads.data());
  leave_index(n);
}

int16_t qrs_onset(int16_t from) { return qrs_onset_of(leads.data(), from); }

int16_t qrs_end(int16_t from) { return qrs_end_of(leads.data(), from); }

QrsResult qrs_analyse() {
  r_peak();
  diff();
  transform();
  mov_win_int();
  QrsResult r;
  r.rmax = rmax;
  r.rtime = rtime;
  r.rmax_val = rmax_val;
  r.rtime_val = rtime_val;
  r.tim = qrs_onset(rtime);
  r.jim = qrs_end(rtime);
  r.width_s = (r.jim - r.tim) * qrs_seconds_per_sample;
  return r;
}

}  // namespace ecg
