#include "app/readout.h"

namespace ecg {

void cursor_readout() {}

}  // namespace ecg
