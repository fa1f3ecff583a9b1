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

int16_t trunc16(double x) {
  return static_cast<int16_t>(static_cast<uint16_t>(low_bits(x, 65536.0)));
}

int32_t trunc32(double x) {
  return static_cast<int32_t>(static_cast<uint32_t>(low_bits(x, 4294967296.0)));
}

void forget_detection() {
  rtime = 0;
  leads[0] = 0.0f;
}

void r_peak() {
  const int n = count();
  rmax = 0;
  for (i = 1; i < n; ++i) {
    const int16_t x = trunc16(leads[i]);
    if (abs16(x) > abs16(rmax)) {
      rmax = x;
      rtime = i;
    }
  }
  rmax_val = rmax * qrs_mv_per_unit;
  rtime_val = rtime * qrs_seconds_per_sample;
}

void diff() {
  const int n = count();
  const Buffer& l = leads;
  std::array<int16_t, buffer_len> d{};
  // Positions 1..3 are overwritten by the integrator before anything reads
  // them; they are kept for the negated square's sake only.
  d[1] = trunc16((2.0 * l[1] - l[2]) / 8);
  d[2] = trunc16((-2.0 * l[0] + 2.0 * l[2] - l[3]) / 8);
  d[3] = trunc16((-2.0 * l[1] + 2.0 * l[3] + l[4]) / 8);
  for (int k = 4; k <= n - 3; ++k)
    d[k] = trunc16((-static_cast<double>(l[k - 2]) - 2.0 * l[k - 1] + 2.0 * l[k + 1] + l[k + 2]) / 8);
  for (int k = 1; k <= n - 1; ++k) leads[k] = d[k];
}

void transform() {
  const int n = count();
  for (i = 1; i < n; ++i) {
    const double x = leads[i];
    leads[i] = static_cast<float>(-(x * x));
  }
}

void mov_win_int() {
  const int n = count();
  int32_t sum = 0;
  int ptr = 0;
  for (i = 1; i < n; ++i) {
    if (++ptr == ring_slots) ptr = 0;
    // The ring is leads[0..21] itself, so slot 0 carries the last detection's
    // value into this one.
    sum = trunc32(static_cast<double>(sum) - leads[ptr]);
    sum = trunc32(static_cast<double>(sum) + leads[i]);
    leads[ptr] = leads[i];
    const auto ly = static_cast<int16_t>(sum >> 5);  // arithmetic: rounds down
    leads[i] = ly > integral_cap ? integral_cap : ly;
  }
}

int16_t qrs_onset(int16_t from) {
  if (from < 0 || from > last_index) return from;
  int16_t tim = from;
  while (tim > 0 && abs16(trunc16(leads[tim])) > 0) --tim;
  return tim;
}

int16_t qrs_end(int16_t from) {
  if (from < 0 || from + end_lag > last_index) return from;
  int16_t jim = from;
  while (abs16(trunc16(leads[jim])) != abs16(trunc16(leads[jim + end_lag]))) {
    if (jim + end_lag == last_index) break;  // 219: no position left to test
    ++jim;
  }
  return jim;
}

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
