// The RR tachogram that drives the model (McSharry et al., IEEE Trans.
// Biomed. Eng. 50(3):289-294, 2003, section II): RR intervals whose power
// spectrum is the sum of two Gaussians, one for the Mayer waves near 0.1 Hz
// (LF) and one for respiratory sinus arrhythmia near 0.25 Hz (HF), with a
// set LF/HF power ratio, a mean of 60 / rate and a standard deviation set
// in beats per minute. The paper draws the series by an inverse FFT of the
// sampled spectrum with random phases; here the same sinusoids are summed
// directly at each beat (each frequency moved a little at random, so the
// series does not repeat), which needs no series in memory: a day of beats
// takes no more memory than a minute.
//
// Besides sinus rhythm: every n-th beat a premature ventricular beat after a
// short coupling interval and a full compensatory pause (the R before and
// the R after it are two sinus intervals apart), and an irregular rhythm
// for atrial fibrillation (intervals drawn independently, each block of
// eight scaled to the mean). Reproducible: the same seed, the same beats.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace ecg::synth {

enum class BeatType { normal, ventricular };

struct Beat {
  int64_t index = 0;
  double r_s = 0;          // the R event, s on the model's clock
  double rr_before_s = 1;  // from the R before
  BeatType type = BeatType::normal;
};

enum class RhythmKind { sinus, pvc, irregular };

struct RhythmSettings {
  RhythmKind kind = RhythmKind::sinus;
  double rate_bpm = 70;
  double rate_sd_bpm = 1;  // standard deviation of the rate
  double lf_hz = 0.1, hf_hz = 0.25, band_sd_hz = 0.01, lf_hf = 0.5;
  int pvc_every = 4;        // every n-th beat ventricular
  // When set: instead of by count, the first beat whose premature R falls
  // inside a window of this length (windows from time 0, `pvc_margin_s`
  // clear of both its edges) that holds no PVC yet, so that every record
  // cut at those windows shows one where the rate leaves room.
  double pvc_window_s = 0;
  double pvc_margin_s = 0.1;
  double coupling = 0.6;    // the premature interval, in sinus intervals
  uint64_t seed = 1;
  double first_r_s = 0;     // the first beat's R
};

// Uniform deviates from a 64-bit Mersenne twister (its output is fixed by
// the C++ standard), normal ones by Box and Muller, so a seed makes the same
// beats with any standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : g_(seed) {}
  double uniform();  // [0, 1)
  double normal();

 private:
  std::mt19937_64 g_;
  bool have_spare_ = false;
  double spare_ = 0;
};

// The sinus intervals are held between these: the shortest a ventricle
// follows (240/min) and the longest the slowest rate asks for (20/min).
inline constexpr double min_rr_s = 0.25, max_rr_s = 3.0;

class Rhythm {
 public:
  explicit Rhythm(const RhythmSettings& s);
  Beat next();
  // The sinus RR interval (s) of the tachogram at time t, held to
  // [min_rr_s, max_rr_s].
  double sinus_rr(double t) const;
  double mean_rr_s() const { return mean_rr_; }
  // Beats so far whose sinus interval the bounds changed: the rhythm made
  // is then not quite the one asked for.
  int64_t held_beats() const { return held_; }
  int64_t beats() const { return started_ ? last_.index + 1 : 0; }

 private:
  double irregular_rr();
  double raw_sinus_rr(double t) const;
  double held_sinus_rr(double t);
  int64_t held_ = 0;

  RhythmSettings s_;
  Random rng_;
  double mean_rr_;
  struct Component {
    double hz, amplitude_s, phase;
  };
  std::vector<Component> parts_;
  std::vector<double> block_;  // irregular intervals still to come
  Beat last_{};
  bool started_ = false;
  double normal_rr_ = 1;  // the sinus interval a premature beat is timed from
  bool premature_due(int64_t index, double r_s);
  double last_pvc_window_ = -1e300;
};

}  // namespace ecg::synth
