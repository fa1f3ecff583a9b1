#include "dsp/report/report.h"

namespace ecg {

void qrs_detect() {}

}  // namespace ecg
