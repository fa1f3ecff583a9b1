#include "sim/sim.h"

namespace ecg {

void sim_ecg() {}

}  // namespace ecg
