// The rhythm options and the rhythm page of a record file (see rhythm.h).
#include "tools/ecg-tool/rhythm.h"

#include <cmath>
#include <filesystem>
#include <ostream>

#include "records/codes.h"
#include "tools/ecg-tool/common.h"
#include "tools/truth/truth.h"

namespace ecg::tool {

// The checks convert and store in one go: each writes its value into `c` during parsing, and
// returning false refuses the text. They hold a reference to `c`, so the caller must keep it alive
// until parsing is over.
void add_rhythm_options(Subcommand& s, RhythmChoice& c, std::string& footer) {
  s.checked("--rhythm", "a rhythm strip: SECONDS of the records end to end (default 10)", "[SECONDS]",
            "seconds, a number above 0 (put FILE before --rhythm)", [&c](const std::string& t) {
              c.on = true;
              // A bare --rhythm arrives as empty text: it turns the strip on and leaves the
              // default length in place.
              if (t.empty()) return true;
              double v = 0;
              // Written as !(v > 0) and not v <= 0 so that a NaN is refused too; isfinite refuses
              // infinity.
              if (!parse_number(t, v) || !(v > 0) || !std::isfinite(v)) return false;
              c.seconds = v;
              return true;
            });
  s.value_optional("--rhythm");
  s.checked("--from", "with --rhythm: where the strip starts, seconds (default 0)", "SECONDS",
            "seconds, 0 or more", [&c](const std::string& t) {
              double v = 0;
              if (!parse_number(t, v) || !(v >= 0) || !std::isfinite(v)) return false;
              c.from_s = v;
              return true;
            });
  s.checked("--leads", "with --rhythm: leads one under another, as II,V1,V4,V6 (default: the --lead one)",
            "LEAD,...", "lead names II, V1, V4 or V6 separated by commas, each once", [&c](const std::string& t) {
              c.leads.clear();
              std::size_t at = 0;
              // Running up to and including the end means a trailing comma leaves one more, empty,
              // piece to look up instead of being ignored.
              while (at <= t.size()) {
                // For "II,V4" the first piece ends at the comma, 2, and the next starts at 3. No
                // comma follows, so the minimum gives the end of the text, 5, and `at` becomes 6,
                // which ends the loop.
                const std::size_t comma = std::min(t.find(',', at), t.size());
                const auto k = lead_index(std::string_view(t).substr(at, comma - at));
                if (!k) return false;
                // Lead codes start at 1 and indices at 0, so index 0 is stored as code 1.
                const auto code = static_cast<int16_t>(*k + 1);
                for (int16_t l : c.leads)
                  if (l == code) return false;
                c.leads.push_back(code);
                at = comma + 1;
              }
              return !c.leads.empty() && c.leads.size() <= static_cast<std::size_t>(lab::rhythm_max_rows);
            });
  const std::string detector_help = std::string("with --rhythm: the beats of the ") + lab::rhythm_detector_name +
                                    " even where a truth file lies beside FILE";
  s.flag("--detector", c.detector, detector_help.c_str());
  footer +=
      "\n\nWith --rhythm, the file's records laid end to end as the windows of one recording (record k from k x "
      "1.84 s): SECONDS from --from, of the --lead lead or of the --leads one under another on one time axis. "
      "The beats come from the truth file beside FILE (its name with .json), else from the " +
      std::string(lab::rhythm_detector_name) +
      " (Pan & Tompkins, IEEE Trans. Biomed. Eng. 32(3), 1985), the rhythm view's own beat detector, not "
      "Detect QRS; RR intervals between them, their mean, SD and RMSSD, over the stretch. A join of two "
      "windows that do not follow each other (the truth's start_s says so, or a name that changes, a short "
      "record, a step larger than any inside the two) is a gap: the trace breaks there and no RR spans it. "
      "The first record's sample 0, never loaded by the program, is not shown.";
}

// Only the last extension is replaced: "a/rec.dat" gives "a/rec.json".
std::string truth_beside(const std::string& file) {
  return std::filesystem::path(file).replace_extension(".json").string();
}

// The page's length is checked before the file is read, and the start only afterwards, as it
// depends on the number of records. `page` is touched only once everything has succeeded.
int make_rhythm_page(const std::string& file, bool force, const RhythmChoice& c, int16_t leadz,
                     const lab::PaperChoice& paper, lab::RhythmPage& page, std::ostream& err) {
  std::vector<int16_t> leads = c.leads.empty() ? std::vector<int16_t>{leadz} : c.leads;
  // A paper speed that is not above 0 counts as no choice and gives 25 mm/s, used here to work out
  // how many seconds fit.
  const double speed = paper.mm_per_s > 0 ? paper.mm_per_s : 25.0;
  const double most = lab::rhythm_max_seconds(leads.size(), speed);
  if (c.seconds > most + 1e-9)
    return fail(err, exit_usage, "--rhythm '" + shortest(c.seconds) + "'",
                "a page holds at most " + shortest(most) + " s of " + std::to_string(leads.size()) +
                    (leads.size() == 1 ? " lead" : " leads") + " at " + shortest(speed) +
                    " mm/s; give fewer seconds, or fewer leads");
  if (int status = check_record_file(file, err, force ? OddRecords::read : OddRecords::refuse)) return status;
  std::vector<ecg> records;
  const ReadResult read = read_records(file, [&](const ecg& r, const RecordBytes&) { records.push_back(r); });
  if (!read.opened) return fail(err, exit_data, file, "cannot open for reading");
  if (records.empty()) return fail(err, exit_data, file, "holds no complete record");
  // Every record counts as one full window: ten records make 18.4 s, so --from 18.4 is refused. A
  // strip that starts inside but runs past the end is not refused here.
  const double total = static_cast<double>(records.size()) * lab::window_s;
  if (c.from_s >= total - 1e-9)
    return fail(err, exit_usage, "--from '" + shortest(c.from_s) + "'",
                "must be below " + shortest(std::round(total * 1000) / 1000) + " s, the length of " + file);

  // Left empty, this tells rhythm_page that no beats were supplied.
  std::optional<std::vector<lab::RecordBeats>> beats;
  std::vector<double> starts;
  const std::string truth_file = truth_beside(file);
  std::error_code ec;
  // The names are equal when FILE itself ends in .json; it must not be read as its own truth file.
  if (!c.detector && truth_file != file && std::filesystem::is_regular_file(truth_file, ec)) {
    std::string why;
    const auto t = truth::read(truth_file, why);
    const std::string fix = " (or give --detector to find the beats with the " + std::string(lab::rhythm_detector_name) + ")";
    // A truth file that exists but cannot be used is an error, not a silent change to the
    // detector: the beats would otherwise come from another source than the user expects. The hint
    // names the option that makes the change on purpose.
    if (!t) return fail(err, exit_data, truth_file, why + fix);
    const auto id = truth::identify(file, why);
    if (!id) return fail(err, exit_data, file, why);
    // Of the chosen leads, the first one is passed for the beats, so the order given to --leads
    // matters here.
    auto got = lab::truth_beats(t->records, truth::Header{t->format, t->mean_rate_bpm, t->record_file}, file,
                                records.size(), *id, leads.front(), why);
    if (!got) return fail(err, exit_data, truth_file, why + fix);
    beats = std::move(got->records);
    starts = std::move(got->starts_s);
  }
  page = lab::rhythm_page(records, leads, c.from_s, c.seconds, paper, beats, starts);
  page.file = file;
  // Named on the page only when its beats were used.
  if (beats) page.truth_file = truth_file;
  return exit_ok;
}

}  // namespace ecg::tool
