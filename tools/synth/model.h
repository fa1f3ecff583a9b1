// The dynamical ECG model of McSharry, Clifford, Tarassenko and Smith, "A
// dynamical model for generating synthetic electrocardiogram signals", IEEE
// Trans. Biomed. Eng. 50(3):289-294, 2003. A point moves round the limit
// cycle
//   x' = a x - w y,   y' = a y + w x,   a = 1 - sqrt(x^2 + y^2),
// at the angular velocity w = 2 pi / RR of the current RR interval, so one
// turn is one beat; theta = atan2(y, x) is 0 at the R event. Each lead's
// voltage z follows
//   z' = - sum_i a_i dtheta_i w exp(-dtheta_i^2 / (2 b_i^2)) - (z - z0(t)),
// dtheta_i = (theta - theta_i) mod 2 pi, a sum over the beat's events
// (P, Q, R, S, T and any others a shape has) and a base line z0 that moves
// with respiration. This implementation:
// - multiplies the event term by w and sets a_i = h_i / b_i^2, so an event
//   is a Gaussian bump of height h_i mV whatever the rate (the paper scales
//   its output to millivolts afterwards instead);
// - gives each lead its own events and each beat its own event set (a
//   premature ventricular beat has no P wave and a wide QRS), with angles and
//   widths set from times: theta_i = w t_i, b_i = w s_i. QRS events keep
//   their times at any rate; the T wave moves with the square root of the
//   preceding RR (Bazett) and the P wave with its fourth root, the paper's
//   way of shortening the cycle's parts as the rate rises;
// - starts the point on the circle, where it stays (the circle attracts and
//   on it theta' = w exactly), so theta is advanced exactly and z is
//   integrated by the classical fourth-order Runge-Kutta method at 1000 Hz.
// Events of the beats on each side of an RR interval are summed, each on its
// own beat's angle. A teaching aid: not for clinical use.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "tools/synth/rhythm.h"

namespace ecg::synth {

inline constexpr int lead_count = 4;  // II, V1, V4, V6
inline constexpr double model_rate_hz = 1000.0;
// One step of the model's integration, s.
inline constexpr double model_step_s = 1.0 / model_rate_hz;

// One event: a Gaussian of height `mv` centred `at` from the beat's R
// event, `sd` wide.
struct Wave {
  double at = 0, sd = 0.01, mv = 0;
};

// A lead's events for one kind of beat. QRS waves are given as fractions of
// the beat's QRS width (centre, sd) and must lie inside +-0.5 at 2 sd, so
// the QRS spans exactly that width; P, ST and T in seconds at 60/min.
struct LeadShape {
  Wave p;                   // none when mv is 0
  std::array<Wave, 4> qrs;  // unused entries have mv 0
  Wave st;                  // `at` counted from the QRS end
  Wave t;
};

struct BeatShape {
  double qrs_width_s = 0.08;
  std::array<LeadShape, lead_count> leads;
};

// A beat's events as the model sums them: centres and widths in seconds on
// the model's clock, height in mV.
struct Event {
  double centre_s = 0, sd_s = 0, mv = 0;
  int lead = 0;
};

// The QRS onset and end and the R event of each lead for one beat, so that
// the truth can be read off the signal.
struct BeatInfo {
  Beat beat;
  double onset_s = 0, end_s = 0;
  std::array<double, lead_count> r_centre_s{}, r_sd_s{};
};

// The events of `beat` with shape `shape`, scaled by `gain`.
std::vector<Event> beat_events(const Beat& beat, const BeatShape& shape, double gain);
BeatInfo beat_info(const Beat& beat, const BeatShape& shape);

// The base line z0 (respiration) and an optional atrial fibrillatory wave,
// which is added to each lead's output (a few Hz, too fast for the model's
// relaxation to carry).
struct Extras {
  double baseline_mv = 0.15;   // the paper's A
  double resp_hz = 0.25;
  std::array<double, lead_count> fib_mv{};  // fibrillatory amplitude per lead
  uint64_t seed = 1;
};

// Integrates the model a block of steps at a time. The clock starts at
// `start_s`; run() gives the four leads in mV every 1 ms from there.
class Model {
 public:
  Model(Rhythm& rhythm, const BeatShape& normal, const BeatShape& ventricular, double gain, const Extras& extras,
        double start_s);
  // Appends the next n samples of each lead (II, V1, V4, V6) to out[lead]:
  // the values at time(), time() + 1 ms, ...; time() then moves n ms on.
  void run(int64_t n, std::array<std::vector<double>, lead_count>& out);
  double time() const { return start_s_ + static_cast<double>(n_) / model_rate_hz; }
  // Beats planned so far, in order, for reading their truth off the output
  // (the reader takes them off the front).
  std::deque<BeatInfo>& beats() { return infos_; }

 private:
  void plan_until(double t);
  void block(int64_t n, std::array<std::vector<double>, lead_count>& out);
  double fib(double t) const;

  Rhythm& rhythm_;
  const BeatShape& normal_;
  const BeatShape& ventricular_;
  double gain_;
  Extras x_;
  double start_s_;
  int64_t n_ = 0;
  std::array<double, lead_count> z_{};
  double planned_to_ = -1e300;  // every event starting before this is known
  std::vector<Event> pending_;  // not yet started, by start (centre - 5 sd)
  std::vector<Event> live_;     // started and not yet over
  std::deque<BeatInfo> infos_;
  // F and z0 on the block's half-step grid.
  std::array<std::vector<double>, lead_count> f_;
  std::vector<double> z0_;
  // The fibrillatory wave: two slowly wandering oscillations.
  bool has_fib_ = false;
  std::array<double, 4> fib_f_{}, fib_ph_{};
};

}  // namespace ecg::synth
