// The three settings forms: lead, noise and filter codes typed at a prompt.
#pragma once

namespace ecg {

void lead_ecg();
void noise_ecg();      // also resets the filter code p3 to 0
void filter_choice();

}  // namespace ecg
