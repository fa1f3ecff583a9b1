#include "tools/synth/rhythm.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ecg::synth {

namespace {

constexpr double grid_hz = 1.0 / 1024;
constexpr int irregular_block = 8;

}  // namespace

double Random::uniform() { return static_cast<double>(g_() >> 11) * 0x1p-53; }

double Random::normal() {
  if (have_spare_) {
    have_spare_ = false;
    return spare_;
  }
  double u = 0;
  do u = uniform();
  while (u <= 0);
  const double v = uniform();
  const double r = std::sqrt(-2 * std::log(u));
  spare_ = r * std::sin(2 * std::numbers::pi * v);
  have_spare_ = true;
  return r * std::cos(2 * std::numbers::pi * v);
}

Rhythm::Rhythm(const RhythmSettings& s) : s_(s), rng_(s.seed), mean_rr_(60.0 / s.rate_bpm) {
  // RR standard deviation from the rate's: d(60/h) = -60/h^2 dh.
  const double sd_rr = mean_rr_ * s.rate_sd_bpm / s.rate_bpm;
  const double total = sd_rr * sd_rr;
  const double hf = total / (1 + s.lf_hf), lf = total - hf;
  for (const auto& [centre, power] : {std::pair{s.lf_hz, lf}, std::pair{s.hf_hz, hf}}) {
    // The band's Gaussian sampled every grid_hz out to 4 sd, as the paper
    // samples the spectrum for its inverse FFT: each sinusoid carries the
    // power of its slice (amplitude a: power a^2 / 2), with a random phase.
    // A small random shift of each frequency keeps the sum from repeating
    // after 1 / grid_hz.
    std::vector<std::pair<double, double>> slices;
    double total_w = 0;
    for (double d = -4 * s.band_sd_hz; d <= 4 * s.band_sd_hz + 1e-12; d += grid_hz) {
      const double w = std::exp(-0.5 * d * d / (s.band_sd_hz * s.band_sd_hz));
      slices.push_back({centre + d, w});
      total_w += w;
    }
    for (const auto& [hz, w] : slices) {
      const double shift = (rng_.uniform() - 0.5) * 0.5 * grid_hz;
      parts_.push_back({std::max(0.0, hz + shift), std::sqrt(2 * power * w / total_w),
                        2 * std::numbers::pi * rng_.uniform()});
    }
  }
}

double Rhythm::raw_sinus_rr(double t) const {
  double rr = mean_rr_;
  for (const Component& c : parts_) rr += c.amplitude_s * std::sin(2 * std::numbers::pi * c.hz * t + c.phase);
  return rr;
}

double Rhythm::sinus_rr(double t) const { return std::clamp(raw_sinus_rr(t), min_rr_s, max_rr_s); }

double Rhythm::held_sinus_rr(double t) {
  const double rr = raw_sinus_rr(t);
  if (rr < min_rr_s || rr > max_rr_s) ++held_;
  return std::clamp(rr, min_rr_s, max_rr_s);
}

double Rhythm::irregular_rr() {
  if (block_.empty()) {
    // Independent intervals, cut at 2.5 sd and kept above the shortest a
    // ventricle follows; the block scaled so its mean is the mean RR, so the
    // rate holds over any stretch of a few blocks.
    const double cv = s_.rate_sd_bpm / s_.rate_bpm;
    double sum = 0;
    for (int k = 0; k < irregular_block; ++k) {
      const double z = std::clamp(rng_.normal(), -2.5, 2.5);
      block_.push_back(std::max(min_rr_s, mean_rr_ * (1 + cv * z)));
      sum += block_.back();
    }
    for (double& rr : block_) rr *= mean_rr_ * irregular_block / sum;
    std::reverse(block_.begin(), block_.end());
  }
  const double rr = block_.back();
  block_.pop_back();
  return rr;
}

bool Rhythm::premature_due(int64_t index, double r_s) {
  if (s_.pvc_window_s <= 0) return s_.pvc_every > 0 && index % s_.pvc_every == s_.pvc_every - 1;
  const double w = std::floor(r_s / s_.pvc_window_s), into = r_s - w * s_.pvc_window_s;
  if (w == last_pvc_window_ || into < s_.pvc_margin_s || into > s_.pvc_window_s - s_.pvc_margin_s) return false;
  last_pvc_window_ = w;
  return true;
}

Beat Rhythm::next() {
  Beat b;
  if (!started_) {
    started_ = true;
    b.index = 0;
    b.r_s = s_.first_r_s;
    b.rr_before_s = s_.kind == RhythmKind::irregular ? irregular_rr() : held_sinus_rr(b.r_s);
    normal_rr_ = b.rr_before_s;
    last_ = b;
    return b;
  }
  b.index = last_.index + 1;
  bool ventricular = false;
  double rr = 0;
  switch (s_.kind) {
    case RhythmKind::irregular:
      rr = irregular_rr();
      break;
    case RhythmKind::pvc:
      if (last_.type == BeatType::ventricular) {
        // Full compensatory pause: two sinus intervals from the R before.
        rr = (2 - s_.coupling) * normal_rr_;
      } else {
        normal_rr_ = held_sinus_rr(last_.r_s);
        ventricular = premature_due(b.index, last_.r_s + s_.coupling * normal_rr_);
        rr = ventricular ? s_.coupling * normal_rr_ : normal_rr_;
      }
      break;
    case RhythmKind::sinus:
      rr = held_sinus_rr(last_.r_s);
      break;
  }
  b.r_s = last_.r_s + rr;
  b.rr_before_s = rr;
  b.type = ventricular ? BeatType::ventricular : BeatType::normal;
  last_ = b;
  return b;
}

}  // namespace ecg::synth
