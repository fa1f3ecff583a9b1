// The bench's Rhythm view in the browser: lab/rhythm.h alone as a module of
// its own, fetched only once the view is first opened (the bench's first
// module stays small) and run in the bench's worker. Handed a record file's
// bytes, it answers the text of `ecg-tool export --rhythm --detector
// --format json` of all its records: the samples end to end, the beats of
// the rhythm beat detector and the RR figures.
#include <emscripten.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lab/rhythm.h"
#include "records/record.h"

namespace ecg {

namespace {
std::string answer;
}  // namespace

// {"rhythm":{that export's object} or null, for a file of no complete record}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* bench_rhythm(const uint8_t* bytes, int size, int lead_code) {
  std::vector<ecg> records;
  for (std::size_t at = 0; size > 0 && at + record_size <= static_cast<std::size_t>(size); at += record_size)
    records.push_back(decode(std::span<const uint8_t, record_size>(bytes + at, record_size)));
  if (records.empty()) return (answer = "{\"rhythm\":null}").c_str();
  // Only the figures: no paper to fit.
  lab::RhythmPage page;
  page.leads = {static_cast<int16_t>(lead_code)};
  page.rhythm = lab::rhythm(records, page.leads.front(), 0.0, static_cast<double>(records.size()) * lab::window_s);
  page.strips = {page.rhythm.strip};
  std::string rhythm = lab::export_rhythm(page, lab::Format::json);
  if (!rhythm.empty() && rhythm.back() == '\n') rhythm.pop_back();
  answer = "{\"rhythm\":" + rhythm + "}";
  return answer.c_str();
}

}  // namespace ecg
