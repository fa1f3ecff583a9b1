/*
 * Turns what the program does into JSON notes for a listener. The two formatters only build text;
 * note_codes and simulate first check that somebody listens, then hand the text to platform::note.
 * Codes are read from the globals leadz, ha and p3, so the moment of a call decides what its note
 * says.
 */
#include "app/notes.h"

#include "app/report.h"
#include "platform/notes.h"
#include "platform/system.h"
#include "records/codes.h"
#include "sim/sim.h"
#include "state/state.h"
#include "text/json.h"

namespace ecg {

std::string simulate_note(int lead, int noise, int filter, const std::vector<unsigned>& seeds) {
  text::JsonWriter w;
  w.begin_object().key("lead").value(lead).key("noise").value(noise).key("filter").value(filter);
  w.key("records").value(seeds.size()).key("seeds").begin_array();
  for (unsigned s : seeds) w.value(s);
  return w.end_array().end_object().take();
}

// The lead comes from the global leadz, not from r, so it must still be the lead that was
// analysed.
std::string qrs_note(const QrsResult& r, const std::optional<std::string>& name) {
  text::JsonWriter w;
  w.begin_object().key("found").value(name.has_value());
  if (!name) return w.end_object().take();
  w.key("lead").value(leadz).key("name").value(*name).key("normal").value(is_normal(*name));
  w.key("rmax").value(r.rmax).key("rtime").value(r.rtime).key("onset").value(r.tim).key("end").value(r.jim);
  // 17 digits: the same double reads back.
  w.key("r_mv").number(r.rmax_val, 17).key("r_s").number(r.rtime_val, 17).key("width_s").number(r.width_s, 17);
  return w.end_object().take();
}

// The last codes sent are kept across calls and start as zeros, so a first call with all three
// codes 0 sends nothing unless always is set. They stay untouched while nobody listens.
void note_codes(bool always) {
  static int sent[3] = {};
  if (!platform::noting()) return;
  const int now[3] = {leadz, ha, p3};
  if (!always && now[0] == sent[0] && now[1] == sent[1] && now[2] == sent[2]) return;
  for (int k = 0; k < 3; ++k) sent[k] = now[k];
  const CodeName* noise = find_code(noise_codes, ha);
  const CodeName* filter = find_code(filter_codes, p3);
  text::JsonWriter w;
  w.begin_object().key("lead").value(leadz).key("noise").value(ha).key("filter").value(p3);
  w.key("lead_name").value(lead_name(leadz)).key("noise_name").value(noise ? noise->name : "none");
  w.key("filter_name").value(filter ? filter->name : p3 < 0 ? "none" : "no design");
  platform::note("codes", w.end_object().take());
}

void simulate() {
  if (!platform::noting()) {
    sim_ecg();
    return;
  }
  const int lead = leadz, noise = ha, filter = p3;
  // Each record's noise draws from the state the previous step left: the
  // start-up's or the last run's seeding for the first, the seeding after
  // each record for the next.
  std::vector<unsigned> seeds{platform::rand_state()};
  // With two records the list grows from s0 to s0, s1, s2, and dropping the last leaves one seed
  // per record; with no record it ends empty.
  sim_run([&](int) { seeds.push_back(platform::rand_state()); });
  seeds.pop_back();  // the next run's
  platform::note("simulate", simulate_note(lead, noise, filter, seeds));
}

}  // namespace ecg
