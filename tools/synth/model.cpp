#include "tools/synth/model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ecg::synth {

namespace {

// An event counts from 5 sd before its centre to 5 sd after: beyond that
// its term is below 4e-6 of its height.
constexpr double reach_sd = 5.0;
// No event of any shape starts more than this before its beat's R.
constexpr double max_lead_s = 0.6;
// Steps integrated in one go.
constexpr int64_t block_steps = 1024;

double start_of(const Event& e) { return e.centre_s - reach_sd * e.sd_s; }

}  // namespace

std::vector<Event> beat_events(const Beat& beat, const BeatShape& shape, double gain) {
  std::vector<Event> out;
  const double bazett = std::sqrt(std::max(beat.rr_before_s, 0.2));
  const double fourth = std::sqrt(bazett);
  const double w = shape.qrs_width_s;
  for (int l = 0; l < lead_count; ++l) {
    const LeadShape& s = shape.leads[static_cast<std::size_t>(l)];
    auto add = [&](double centre, double sd, double mv) {
      if (mv != 0) out.push_back({beat.r_s + centre, sd, mv * gain, l});
    };
    add(s.p.at * fourth, s.p.sd * fourth, s.p.mv);
    for (const Wave& q : s.qrs) add(q.at * w, q.sd * w, q.mv);
    add(w / 2 + s.st.at * bazett, s.st.sd * bazett, s.st.mv);
    add(s.t.at * bazett, s.t.sd * bazett, s.t.mv);
  }
  return out;
}

BeatInfo beat_info(const Beat& beat, const BeatShape& shape) {
  BeatInfo info;
  info.beat = beat;
  const double w = shape.qrs_width_s;
  info.onset_s = beat.r_s - w / 2;
  info.end_s = beat.r_s + w / 2;
  for (int l = 0; l < lead_count; ++l) {
    // The lead's R: its tallest positive QRS wave.
    const auto& qrs = shape.leads[static_cast<std::size_t>(l)].qrs;
    const Wave* r = nullptr;
    for (const Wave& q : qrs)
      if (q.mv > 0 && (!r || q.mv > r->mv)) r = &q;
    const auto li = static_cast<std::size_t>(l);
    info.r_centre_s[li] = beat.r_s + (r ? r->at * w : 0.0);
    info.r_sd_s[li] = r ? r->sd * w : 0.01;
  }
  return info;
}

Model::Model(Rhythm& rhythm, const BeatShape& normal, const BeatShape& ventricular, double gain,
             const Extras& extras, double start_s)
    : rhythm_(rhythm), normal_(normal), ventricular_(ventricular), gain_(gain), x_(extras), start_s_(start_s) {
  Random rng(extras.seed ^ 0x9e3779b97f4a7c15ULL);
  // The fibrillatory wave: two oscillations near 5.5 and 7 Hz, each
  // frequency-modulated by a slow sinusoid of its own, so the waves never
  // repeat in shape or spacing (f waves of 4-9 Hz).
  fib_f_ = {5.0 + rng.uniform(), 6.5 + rng.uniform(), 0.1 + 0.1 * rng.uniform(), 0.17 + 0.1 * rng.uniform()};
  fib_ph_ = {2 * std::numbers::pi * rng.uniform(), 2 * std::numbers::pi * rng.uniform(),
             2 * std::numbers::pi * rng.uniform(), 2 * std::numbers::pi * rng.uniform()};
  has_fib_ = std::any_of(x_.fib_mv.begin(), x_.fib_mv.end(), [](double v) { return v != 0; });
  // z starts on the base line.
  z_.fill(x_.baseline_mv * std::sin(2 * std::numbers::pi * x_.resp_hz * start_s_));
}

void Model::plan_until(double t) {
  while (planned_to_ <= t) {
    const Beat b = rhythm_.next();
    const BeatShape& shape = b.type == BeatType::ventricular ? ventricular_ : normal_;
    std::vector<Event> events = beat_events(b, shape, gain_);
    pending_.insert(pending_.end(), events.begin(), events.end());
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Event& a, const Event& b2) { return start_of(a) < start_of(b2); });
    infos_.push_back(beat_info(b, shape));
    planned_to_ = b.r_s - max_lead_s;
  }
}

double Model::fib(double t) const {
  const double two_pi = 2 * std::numbers::pi;
  const double a = std::sin(two_pi * fib_f_[0] * t + 2.5 * std::sin(two_pi * fib_f_[2] * t + fib_ph_[2]) + fib_ph_[0]);
  const double b = std::sin(two_pi * fib_f_[1] * t + 3.0 * std::sin(two_pi * fib_f_[3] * t + fib_ph_[3]) + fib_ph_[1]);
  return 0.6 * a + 0.4 * b;
}

void Model::run(int64_t n, std::array<std::vector<double>, lead_count>& out) {
  for (int64_t done = 0; done < n;) {
    const int64_t m = std::min(block_steps, n - done);
    block(m, out);
    done += m;
  }
}

void Model::block(int64_t n, std::array<std::vector<double>, lead_count>& out) {
  constexpr double h = model_step_s, dt = model_step_s / 2;
  const double t0 = time();
  const auto points = static_cast<std::size_t>(2 * n + 1);  // t0, t0 + h/2, ..., t0 + n h
  const double t_end = t0 + static_cast<double>(n) * h;
  plan_until(t_end + 1.0);

  // Events that start inside the block join the live ones; each adds its
  // term over the grid points it covers.
  std::size_t started = 0;
  while (started < pending_.size() && start_of(pending_[started]) <= t_end) ++started;
  live_.insert(live_.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(started));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(started));
  for (auto& f : f_) f.assign(points, 0.0);
  for (const Event& e : live_) {
    const double end = e.centre_s + reach_sd * e.sd_s;
    const double j_first = std::max(0.0, std::ceil((start_of(e) - t0) / dt));
    const double j_last = std::min(static_cast<double>(points - 1), std::floor((end - t0) / dt));
    if (j_last < j_first) continue;
    // -a dtheta w exp(-dtheta^2 / 2b^2) with dtheta = w d, b = w sd and
    // a = mv / b^2 is -mv d / sd^2 exp(-d^2 / 2 sd^2): the bump's slope.
    // On the evenly spaced grid the Gaussian needs no exponential after its
    // first point: g(t + dt) = g(t) r and r(t + dt) = r q, with
    // r = exp(-(2 d dt + dt^2) / 2 sd^2) and q = exp(-dt^2 / sd^2).
    const double inv = 1.0 / (e.sd_s * e.sd_s);
    const double slope = e.mv * inv;
    const auto j0 = static_cast<std::size_t>(j_first), j1 = static_cast<std::size_t>(j_last);
    const double d0 = t0 + static_cast<double>(j0) * dt - e.centre_s;
    double g = std::exp(-0.5 * d0 * d0 * inv);
    double r = std::exp(-0.5 * (2 * d0 * dt + dt * dt) * inv);
    const double q = std::exp(-dt * dt * inv);
    double* f = f_[static_cast<std::size_t>(e.lead)].data();
    for (std::size_t j = j0; j <= j1; ++j) {
      const double d = t0 + static_cast<double>(j) * dt - e.centre_s;
      f[j] -= slope * d * g;
      g *= r;
      r *= q;
    }
  }
  live_.erase(std::remove_if(live_.begin(), live_.end(),
                             [&](const Event& e) { return e.centre_s + reach_sd * e.sd_s < t_end; }),
              live_.end());

  // The base line on the grid, as a phasor turned half a step at a time
  // from its exact value at the block's start.
  z0_.resize(points);
  {
    const double w = 2 * std::numbers::pi * x_.resp_hz;
    double c = std::cos(w * t0), sn = std::sin(w * t0);
    const double rc = std::cos(w * dt), rs = std::sin(w * dt);
    for (std::size_t j = 0; j < points; ++j) {
      z0_[j] = x_.baseline_mv * sn;
      const double c2 = rc * c - rs * sn;
      sn = rs * c + rc * sn;
      c = c2;
    }
  }

  // Classical RK4 on z' = F(t) - (z - z0(t)), F and z0 at t, t + h/2 and
  // t + h. For this linear equation (z' = -z + u, u = F + z0) the four
  // stages k1 = -z + u(t), k2 = -(z + h/2 k1) + u(t + h/2),
  // k3 = -(z + h/2 k2) + u(t + h/2), k4 = -(z + h k3) + u(t + h) and
  // z + h/6 (k1 + 2 k2 + 2 k3 + k4) come to the weights below.
  constexpr double x = -h;
  constexpr double a_z = 1 + x + x * x / 2 + x * x * x / 6 + x * x * x * x / 24;
  constexpr double b_now = h / 6 * (1 + x + x * x / 2 + x * x * x / 4);
  constexpr double b_mid = h / 6 * (4 + 2 * x + x * x / 2);
  constexpr double b_end = h / 6;
  for (std::size_t l = 0; l < static_cast<std::size_t>(lead_count); ++l) {
    const double* f = f_[l].data();
    const double* z0 = z0_.data();
    std::vector<double>& o = out[l];
    const std::size_t at = o.size();
    o.resize(at + static_cast<std::size_t>(n));
    double z = z_[l];
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      o[at + i] = z;
      const std::size_t j = 2 * i;
      // The inputs' part first, so each step waits on z for one product only.
      const double u = b_now * (f[j] + z0[j]) + b_mid * (f[j + 1] + z0[j + 1]) + b_end * (f[j + 2] + z0[j + 2]);
      z = a_z * z + u;
    }
    z_[l] = z;
  }
  if (has_fib_) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      const double w = fib(t0 + static_cast<double>(i) * h);
      for (std::size_t l = 0; l < static_cast<std::size_t>(lead_count); ++l)
        out[l][out[l].size() - static_cast<std::size_t>(n) + i] += x_.fib_mv[l] * w;
    }
  }
  n_ += n;
}

}  // namespace ecg::synth
