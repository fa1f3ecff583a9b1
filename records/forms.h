// The three settings forms: lead, noise and filter codes typed at a prompt.
#pragma once

namespace ecg {

void lead_ecg();
void noise_ecg();      // also resets the filter code p3 to 0
void filter_choice();

// What a form lists for a code, without its "N." ("Base Line Drift" for
// noise 2, "lead 2" for lead 1); nullptr for a code the form does not list.
const char* lead_label(int code);
const char* noise_label(int code);
const char* filter_label(int code);

}  // namespace ecg
