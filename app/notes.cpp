#include "app/notes.h"


#include "app/report.h"
#include "platform/notes.h"
#include "platform/system.h"
#include "records/codes.h"
#include "sim/sim.h"
#include "state/state.h"
#include "text/number.h"

namespace ecg {

namespace {

// Enough digits to read the same double back.
std::string number(double v) { return text::significant(v, 17); }

}  // namespace

std::string simulate_note(int lead, int noise, int filter, const std::vector<unsigned>& seeds) {
  std::string out = "{\"lead\":" + std::to_string(lead) + ",\"noise\":" + std::to_string(noise) +
                    ",\"filter\":" + std::to_string(filter) + ",\"records\":" + std::to_string(seeds.size()) +
                    ",\"seeds\":[";
  for (std::size_t k = 0; k < seeds.size(); ++k) out += (k ? "," : "") + std::to_string(seeds[k]);
  return out + "]}";
}

std::string qrs_note(const QrsResult& r, const std::optional<std::string>& name) {
  if (!name) return "{\"found\":false}";
  return "{\"found\":true,\"lead\":" + std::to_string(leadz) + ",\"name\":" + platform::json_string(*name) +
         ",\"normal\":" + (is_normal(*name) ? "true" : "false") + ",\"rmax\":" + std::to_string(r.rmax) +
         ",\"rtime\":" + std::to_string(r.rtime) + ",\"onset\":" + std::to_string(r.tim) +
         ",\"end\":" + std::to_string(r.jim) + ",\"r_mv\":" + number(r.rmax_val) + ",\"r_s\":" + number(r.rtime_val) +
         ",\"width_s\":" + number(r.width_s) + "}";
}

void note_codes(bool always) {
  static int sent[3] = {};
  if (!platform::noting()) return;
  const int now[3] = {leadz, ha, p3};
  if (!always && now[0] == sent[0] && now[1] == sent[1] && now[2] == sent[2]) return;
  for (int k = 0; k < 3; ++k) sent[k] = now[k];
  const CodeName* noise = find_code(noise_codes, ha);
  const CodeName* filter = find_code(filter_codes, p3);
  platform::note("codes", "{\"lead\":" + std::to_string(leadz) + ",\"noise\":" + std::to_string(ha) +
                              ",\"filter\":" + std::to_string(p3) + ",\"lead_name\":" +
                              platform::json_string(lead_name(leadz)) + ",\"noise_name\":" +
                              platform::json_string(noise ? noise->name : "none") + ",\"filter_name\":" +
                              platform::json_string(filter ? filter->name : p3 < 0 ? "none" : "no design") + "}");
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
  sim_run([&](int) { seeds.push_back(platform::rand_state()); });
  seeds.pop_back();  // the next run's
  platform::note("simulate", simulate_note(lead, noise, filter, seeds));
}

}  // namespace ecg
