// The noise step of the simulation: superimposes the interference chosen by
// `ha` on the lead just loaded into `leads` and negates every processed value
// for the screen (rows grow downwards, so a positive sample plots upwards).
#pragma once

#include <optional>

namespace ecg {

// Noises beyond the program's codes, all drawn from the program's generator
// so that a seed repeats them: the default adds nothing, and the screen never
// asks for more.
struct NoisePlan {
  double gain = 1.0;                   // the noise `ha` chooses times this, 0..100
  int mains_hz = 0;                    // 0: none; else a mains sinusoid of 50 or 60 Hz
  double mains_mv = 0.2;               // its amplitude, mV
  std::optional<double> white_snr_db;  // Gaussian white noise at this SNR against the lead's power
  bool operator==(const NoisePlan&) const = default;
};

// For index 1..`tolead` (at most 229): leads[a] = -(leads[a] + noise).
// Noise by `ha`: 0 muscle movement, 1 power line, 2 base-line drift,
// 3 composite (1 on top of 2); 4 or any other code adds none. Codes 0, 1 and
// 3 take exactly one platform::random draw per sample.
void add_noise();

// add_noise by `plan`: the chosen noise scaled by plan.gain (1 gives the
// program's bits; 0, with its draws still taken, gives no noise), then the
// mains sinusoid (amplitude A mV at f Hz, 2 pi f / 125 rad/sample, a phase
// of 2 pi rand() / 32768 from one draw), then the white noise (one
// Box-Muller pair per two samples, its variance the lead's mean square over
// 1..`tolead` as loaded divided by 10^(SNR/10)), each subtracted from the
// negated value, so added to the sample.
void add_noise(const NoisePlan& plan);

// Computes the waves add_noise reads once made, and nothing else: for idle
// time before the first run.
void prepare_noise();

}  // namespace ecg
