// The Detect QRS command: the analysis of the raw selected lead and its
// report screen.
#pragma once

namespace ecg {

void qrs_detect();

}  // namespace ecg
