// The cursor readout: amplitude and time under the pointer over the plot.
#pragma once

namespace ecg {

// One readout step of a next-menu pass.
void cursor_readout();

}  // namespace ecg
