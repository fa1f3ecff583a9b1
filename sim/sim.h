// The Simulate command: every complete record of default.dat is loaded,
// given noise, filtered and plotted on the ECG grid.
#pragma once

namespace ecg {

void sim_ecg();

}  // namespace ecg
