// The bench's Rhythm view in the browser: lab/rhythm.h alone as a module of
// its own, fetched only once the view is first opened (the bench's first
// module stays small) and run in the bench's worker. Handed a record file's
// bytes, and the truth file beside it when there is one, it answers the
// text of `ecg-tool export --rhythm --format json` of all its records: the
// samples end to end, the beats (the truth's, else the rhythm beat
// detector's) and the RR figures.
#include <emscripten.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lab/rhythm.h"
#include "lab/truth.h"
#include "records/record.h"
#include "text/json.h"

namespace ecg {

namespace {
std::string answer;
}  // namespace

// {"rhythm":{that export's object} or null, for a file of no complete
// record; "beats_words": where the beats come from, in words; with a truth,
// "truth_file": its name when its beats are shown, or "truth_refused": why
// they are not (the detector's are then)}.
// `truth_size` below 0: no truth file beside the record file.
extern "C" EMSCRIPTEN_KEEPALIVE const char* bench_rhythm(const uint8_t* bytes, int size, const char* file,
                                                         const uint8_t* truth_bytes, int truth_size,
                                                         const char* truth_file, int lead_code) {
  std::vector<ecg> records;
  for (std::size_t at = 0; size > 0 && at + record_size <= static_cast<std::size_t>(size); at += record_size)
    records.push_back(decode(std::span<const uint8_t, record_size>(bytes + at, record_size)));
  if (records.empty()) return (answer = "{\"rhythm\":null}").c_str();
  lab::RhythmPage page;
  page.leads = {static_cast<int16_t>(lead_code)};
  std::optional<lab::TruthBeats> beats;
  std::string refused;
  if (truth_size >= 0) {
    std::vector<truth::RecordTruth> kept;
    truth::Header header;
    std::string why;
    const std::string_view text(reinterpret_cast<const char*>(truth_bytes), static_cast<std::size_t>(truth_size));
    if (truth::read_text(
            text,
            [&kept](truth::RecordTruth&& r, std::string&) {
              kept.push_back(std::move(r));
              return true;
            },
            header, why) == truth::ReadEnd::truth) {
      truth::FileId id;
      id.add(bytes, static_cast<std::size_t>(size));
      beats = lab::truth_beats(kept, header, file, records.size(), id, page.leads.front(), why);
    }
    if (!beats) refused = std::string(truth_file) + ": " + why;
  }
  // Only the figures: no paper to fit.
  const double end_s = static_cast<double>(records.size()) * lab::window_s;
  std::optional<std::vector<lab::RecordBeats>> truth_records;
  std::vector<double> starts_s;
  if (beats) truth_records = std::move(beats->records), starts_s = std::move(beats->starts_s);
  page.rhythm = lab::rhythm(records, page.leads.front(), 0.0, end_s, truth_records, starts_s);
  page.strips = {page.rhythm.strip};
  std::string rhythm = lab::export_rhythm(page, lab::Format::json);
  if (!rhythm.empty() && rhythm.back() == '\n') rhythm.pop_back();
  std::string words = lab::beat_source_text(page.rhythm.source);
  if (truth_records) words += " " + std::string(truth_file);
  text::JsonWriter w;
  w.begin_object().key("rhythm").raw(rhythm).key("beats_words").value(words);
  if (truth_records) w.key("truth_file").value(truth_file);
  if (!refused.empty()) w.key("truth_refused").value(refused);
  answer = w.end_object().take();
  return answer.c_str();
}

}  // namespace ecg
