// What the program's own commands tell a page beside the screen
// (platform/notes.h): Simulate says what it ran, Detect QRS its figures,
// the forms the codes they leave.
// Nothing is built when nobody listens.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dsp/qrs.h"

namespace ecg {

// The Simulate command (sim_ecg), then the "simulate" note: the codes in
// force as the run began (it may rewrite the filter code), the number of
// records drawn and, for each, the generator's state as its noise began
// (the clock second last seeded, unless something drew since).
void simulate();

// The "codes" note, when the codes differ from the last one sent (always
// with `always`): {"lead":1,"noise":4,"filter":0,"lead_name":"II",
// "noise_name":"none","filter_name":"none"}, the names as the forms' table
// words them.
void note_codes(bool always = false);

// {"lead":1,"noise":4,"filter":0,"records":2,"seeds":[5,5]}
std::string simulate_note(int lead, int noise, int filter, const std::vector<unsigned>& seeds);

// The report's figures: {"found":true,"lead":1,"name":...,"normal":false,"rmax":..,
// "rtime":..,"onset":..,"end":..,"r_mv":..,"r_s":..,"width_s":..}; found
// false (and no figures) when no complete record was read.
std::string qrs_note(const QrsResult& r, const std::optional<std::string>& name);

}  // namespace ecg
