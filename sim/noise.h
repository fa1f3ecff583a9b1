// The noise step of the simulation: superimposes the interference chosen by
// `ha` on the lead just loaded into `leads` and negates every processed value
// for the screen (rows grow downwards, so a positive sample plots upwards).
#pragma once

namespace ecg {

// For index 1..`tolead` (at most 229): leads[a] = -(leads[a] + noise).
// Noise by `ha`: 0 muscle movement, 1 power line, 2 base-line drift,
// 3 composite (1 on top of 2); 4 or any other code adds none. Codes 0, 1 and
// 3 take exactly one platform::random draw per sample.
void add_noise();

// Computes the waves add_noise reads once made, and nothing else: for idle
// time before the first run.
void prepare_noise();

}  // namespace ecg
