// `ecg-tool score`: the program's own QRS detection (Detect QRS, after Pan &
// Tompkins, IEEE Trans. Biomed. Eng. 32(3), 1985, unchanged) run on every
// record of a file, each as a fresh detection, and graded against a truth
// file: the R it reports counts as a true R when it lies within 150 ms of a
// beat of the truth (of its record, or of the records on either side where
// a beat lies across the cut) (the matching window of the usual beat-by-beat
// comparison, ANSI/AAMI EC57), with its time and amplitude errors and its
// QRS width against the truth's. A teaching aid: not for clinical use.
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>

#include "records/record.h"
#include "state/state.h"
#include "tools/ecg-tool/commands.h"
#include "tools/ecg-tool/common.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/truth/truth.h"

namespace ecg::tool {

namespace {

// Grades one detected R per record by pairing the records of a file with the records of a truth by
// position. run_score first loads both sides whole and refuses them when their counts or file
// identities disagree; only then does it run a detection on each record and fill one Row with the
// result and the nearest beat. The text and JSON outputs and the summary are all worked out from
// those Rows, so they cannot disagree on a figure except in how far it is rounded. add_score sets
// up the options and hands them to run_score.
constexpr double match_window_s = 0.150;

// Filled by the option callbacks of add_score and only read by run_score. `max_bytes` is in bytes
// although the option is typed in MiB. `force` lifts the identity check alone, not the comparison
// of record counts.
struct ScoreArgs {
  std::string file, truth;
  Codes codes;
  Format format = Format::text;
  uint64_t max_bytes = truth::default_max_bytes;
  bool force = false;
};

// What score keeps of a truth's record: the beats of one lead.
struct TruthRecord {
  // Start of the record on the clock the truth's records share; the beat times count from their
  // own record's start, so two records can be compared only after adding the difference of their
  // starts.
  double start_s = 0;
  bool annotated = true;
  std::vector<truth::Beat> beats;
};

// `text` right-aligned in `width` columns, however long it is.
std::string cell(const std::string& text, std::size_t width) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text wider
  // than its column; such a text is returned uncut and pushes the rest of its line to the right.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string id_text(const truth::FileId& id) {
  return std::to_string(id.bytes) + " bytes, FNV-1a " + truth::hex(id.fnv1a64);
}

struct Row {
  std::size_t index = 0;
  double r_s = 0, r_mv = 0, width_s = 0;
  std::optional<truth::Beat> beat;  // the nearest beat of the truth, on this record's clock
  // Set only together with `annotated` and a present `beat`, which is what lets the summary read
  // `beat` without testing it again.
  bool true_r = false;
  bool annotated = true;
};

// Needs both ends of the QRS; a beat with just one has no width. Moving a beat to another record's
// clock shifts both ends alike and leaves the result as it was.
std::optional<double> width_of(const truth::Beat& b) {
  if (!b.qrs_onset_s || !b.qrs_end_s) return std::nullopt;
  return *b.qrs_end_s - *b.qrs_onset_s;
}

// A missing value becomes a bare null in JSON, where the result is passed to number() rather than
// value(), and a dash in the table.
std::string num(std::optional<double> v, int decimals, Format f) {
  if (!v) return f == Format::json ? "null" : "-";
  return fixed(*v, decimals);
}

// Mean of the values given, over those present.
struct Mean {
  // Missing values are skipped, not counted as zero: 4, nothing and -2 give 1. With no value at
  // all the mean is itself missing, which avoids a division by zero and prints as null or a dash.
  double sum = 0;
  int n = 0;
  void add(std::optional<double> v) {
    if (v) sum += *v, ++n;
  }
  std::optional<double> value() const { return n ? std::optional<double>(sum / n) : std::nullopt; }
};

// Works in three stages: load and match the two files, detect and pair record by record, then
// print. Each check that fails returns before any detection has run or anything has been written
// to `out`.
int run_score(const ScoreArgs& a, std::ostream& out, std::ostream& err) {
  const int16_t leadz = a.codes.leadz;
  const int lead = lead_order(leadz);
  if (int status = check_record_file(a.file, err)) return status;
  std::string why;
  std::vector<TruthRecord> t;
  truth::Header header;
  const auto li = static_cast<std::size_t>(lead);
  // Only the beats of the chosen lead are moved out of each record; the other leads are not kept.
  // A record without that lead ends in an error, so it cannot pass for a record that merely has no
  // beats.
  const bool read_ok = truth::stream_file(
      a.truth, a.max_bytes,
      [&](truth::RecordTruth&& r, std::string& w) {
        if (!r.has_lead[li]) {
          w = "record " + std::to_string(r.index + 1) + " has no beats for lead " + truth::lead_names[lead] +
              "; choose a lead it has with --lead";
          return false;
        }
        t.push_back(TruthRecord{r.start_s, r.annotated, std::move(r.leads[li])});
        return true;
      },
      header, why);
  if (!read_ok) return fail(err, exit_data, a.truth, why);

  std::vector<ecg> records;
  const ReadResult read = read_records(a.file, [&](const ecg& r, const RecordBytes&) { records.push_back(r); });
  if (!read.opened) return fail(err, exit_data, a.file, "cannot open for reading");
  // From here on records[k] and t[k] are taken to be the same record, so equal counts are a
  // precondition of the loop below. --force does not lift this check.
  if (records.size() != t.size())
    return fail(err, exit_data, a.truth,
                "has " + std::to_string(t.size()) + " records, " + a.file + " " + std::to_string(records.size()) +
                    "; give the truth made with this file");
  if (header.record_file) {
    // The identity is worked out even under --force, so a failure to identify the file still ends
    // the run; --force only lets a differing one through.
    const auto id = truth::identify(a.file, why);
    if (!id) return fail(err, exit_data, a.file, why);
    if (!(*id == *header.record_file) && !a.force)
      return fail(err, exit_data, a.truth,
                  "is the truth of another record file (" + id_text(*header.record_file) + "), not of " + a.file +
                      " (" + id_text(*id) + "); give the truth made with it, or --force to grade anyway");
  } else {
    // Goes to `err` so that a JSON document on `out` stays whole.
    err << program_name << ": note: " << a.truth << " does not name the record file it belongs to (an older truth); "
        << "graded against " << a.file << " as given\n";
  }

  reset_state();
  std::vector<Row> rows;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const QrsResult q = lab::fresh_qrs(records[k], leadz);
    Row row;
    row.index = k;
    row.r_s = q.rtime_val;
    row.r_mv = q.rmax_val;
    row.width_s = q.width_s;
    // The nearest beat on one clock: an R found near a record's edge may be
    // that of a beat the truth lists with the record before or after.
    row.annotated = t[k].annotated;
    // Looks at the record and its direct neighbours, clipped to the file: of five records, k = 0
    // searches 0 and 1, k = 2 searches 1 to 3, k = 4 searches 3 and 4. The test for zero is needed
    // because k - 1 would wrap in an unsigned type.
    for (std::size_t j = k == 0 ? 0 : k - 1; j <= k + 1 && j < records.size(); ++j)
      for (truth::Beat b : t[j].beats) {
        // Moves the beat, a copy, onto the clock of record k. With record k starting at 10 s and
        // the next at 12 s, a beat 0.05 s into the next lies at 2.05 s; an R found at 1.98 s is
        // then 70 ms away and counts as true.
        const double shift = t[j].start_s - t[k].start_s;
        b.r_time_s += shift;
        if (b.qrs_onset_s) *b.qrs_onset_s += shift;
        if (b.qrs_end_s) *b.qrs_end_s += shift;
        // The first beat found is taken as it comes, and later ones replace it only when strictly
        // nearer, so of two equally near beats the one met first stays.
        if (!row.beat || std::fabs(b.r_time_s - row.r_s) < std::fabs(row.beat->r_time_s - row.r_s)) row.beat = b;
      }
    // Beats of an annotated neighbour may have been picked up above; they are dropped so that a
    // record not annotated shows no truth values and cannot count as a true R.
    if (!row.annotated) row.beat.reset();
    // The small allowance keeps a distance of exactly 150 ms inside the window: in doubles 0.4 -
    // 0.25 comes out slightly above 0.15 and would otherwise be refused.
    row.true_r = row.annotated && row.beat && std::fabs(row.beat->r_time_s - row.r_s) <= match_window_s + 1e-9;
    rows.push_back(row);
  }

  int true_r = 0, annotated = 0;
  for (const Row& r : rows) annotated += r.annotated;
  // The signed and absolute means answer different questions: errors of +20 and -20 ms give 0
  // signed, meaning no bias, but 20 absolute.
  Mean dt, abs_dt, amp, width, truth_width, width_err;
  for (const Row& r : rows) {
    if (!r.true_r) continue;
    ++true_r;
    // Positive when the program puts the R later than the truth does.
    dt.add((r.r_s - r.beat->r_time_s) * 1000);
    abs_dt.add(std::fabs(r.r_s - r.beat->r_time_s) * 1000);
    if (r.beat->r_amplitude_mv) amp.add(r.r_mv - *r.beat->r_amplitude_mv);
    // Each mean has its own count, so the width error need not equal the difference of the two
    // mean widths. With widths 0.10 and 0.12 s and a truth width of 0.09 s for the first only, the
    // means are 0.11 and 0.09, yet the error is 0.01.
    width.add(r.width_s);
    truth_width.add(width_of(*r.beat));
    if (auto w = width_of(*r.beat)) width_err.add(r.width_s - *w);
  }
  const Format f = a.format;
  // `get` picks one optional value from a beat: r_time, r_amp or width_of. A row without a beat
  // and a beat without the value print alike.
  auto beat_num = [&](const Row& r, auto get, int decimals) -> std::string {
    return num(r.beat ? get(*r.beat) : std::optional<double>(), decimals, f);
  };
  auto r_time = [](const truth::Beat& b) { return std::optional<double>(b.r_time_s); };
  auto r_amp = [](const truth::Beat& b) { return b.r_amplitude_mv; };
  if (f == Format::json) {
    text::JsonWriter w;
    w.begin_object().key("file").value(a.file).key("truth").value(a.truth).key("lead").value(truth::lead_names[lead]);
    // The window is written out here, and as 150 ms in the table's heading and the help text; a
    // change of match_window_s has to be carried to those places by hand.
    w.key("match_window_s").number("0.15").key("records").begin_array();
    for (const Row& r : rows) {
      w.newline().begin_object().key("index").value(r.index).key("record").value(r.index + 1);
      w.key("r_time_s").number(fixed(r.r_s, 3)).key("truth_r_time_s").number(beat_num(r, r_time, 4));
      // Given whenever there is a nearest beat, even one outside the window, so a missed R shows
      // how far off it was. The summary takes in true Rs only.
      w.key("r_time_error_ms")
          .number(num(r.beat ? std::optional<double>((r.r_s - r.beat->r_time_s) * 1000) : std::nullopt, 1, f));
      w.key("true_r").value(r.true_r).key("annotated").value(r.annotated);
      w.key("r_amplitude_mv").number(fixed(r.r_mv, 2)).key("truth_r_amplitude_mv").number(beat_num(r, r_amp, 4));
      w.key("qrs_width_s").number(fixed(r.width_s, 3)).key("truth_qrs_width_s").number(beat_num(r, width_of, 4));
      w.key("type");
      if (r.beat) w.value(r.beat->type);
      else w.null();
      w.end_object();
    }
    w.newline().end_array().newline().key("summary").begin_object().key("records").value(rows.size());
    w.key("true_r").value(true_r).key("annotated").value(annotated);
    w.key("r_time_error_ms").number(num(dt.value(), 1, f)).key("r_time_abs_error_ms").number(num(abs_dt.value(), 1, f));
    w.key("r_amplitude_error_mv").number(num(amp.value(), 3, f)).key("qrs_width_s").number(num(width.value(), 3, f));
    w.key("truth_qrs_width_s").number(num(truth_width.value(), 3, f));
    w.key("qrs_width_error_s").number(num(width_err.value(), 3, f)).end_object().end_object().end_line();
    out << w.str();
  } else {
    // Columns as wide as their headings, wider where a value needs it.
    const std::array<std::size_t, 9> w{6, 7, 9, 7, 4, 6, 8, 7, 9};
    // Pads the first nine cells and appends the tenth, the type, as it is; being last, it can be
    // of any length without moving a column.
    auto line = [&](const std::array<std::string, 10>& c) {
      std::string l;
      for (std::size_t k = 0; k < w.size(); ++k) l += cell(c[k], w[k]) + " ";
      return l + c[9] + "\n";
    };
    out << "lead " << truth::lead_names[lead] << "; a true R lies within 150 ms of a beat of the truth\n"
        << line({"record", "r_s", "truth_r_s", "err_ms", "true", "r_mv", "truth_mv", "width_s", "truth_w_s", "type"});
    for (const Row& r : rows)
      out << line({std::to_string(r.index + 1), fixed(r.r_s, 3), beat_num(r, r_time, 4),
                   num(r.beat ? std::optional<double>((r.r_s - r.beat->r_time_s) * 1000) : std::nullopt, 1, f),
                   r.annotated ? (r.true_r ? "yes" : "no") : "-", fixed(r.r_mv, 2), beat_num(r, r_amp, 3),
                   fixed(r.width_s, 3), beat_num(r, width_of, 3),
                   !r.annotated ? "not annotated" : r.beat ? text_safe(r.beat->type) : "-"});
    out << "summary: " << rows.size() << " records, ";
    if (annotated != static_cast<int>(rows.size()))
      out << rows.size() - static_cast<std::size_t>(annotated) << " not annotated and left out, ";
    // The percentage is of the annotated records, not of all: 6 true Rs in 10 records with 2 not
    // annotated make 75%. With none annotated it prints 0 instead of dividing by zero.
    out << "a true R in " << true_r << " ("
        << fixed(annotated == 0 ? 0.0 : 100.0 * true_r / static_cast<double>(annotated), 0)
        << "%); over the true Rs: R time error " << num(dt.value(), 1, f) << " ms (absolute "
        << num(abs_dt.value(), 1, f) << " ms), R amplitude error " << num(amp.value(), 3, f) << " mV, QRS width "
        << num(width.value(), 3, f) << " s against " << num(truth_width.value(), 3, f) << " s (error "
        << num(width_err.value(), 3, f) << " s)\n";
  }
  return checked_output(out, err, exit_ok);
}

}  // namespace

// The arguments live in a shared_ptr that the callbacks copy, because parsing and running happen
// after this function has returned.
void add_score(CLI::App& app, const Streams& io) {
  auto a = std::make_shared<ScoreArgs>();
  Subcommand s(app, io, "score", "Grade the program's QRS detection against a truth file");
  s.file(a->file, "record file").codes(a->codes, Subcommand::Which::lead);
  s.text("--truth", a->truth, "the truth of FILE (from synth --truth or import --truth)", "T.json",
         Subcommand::Need::required);
  s.flag("--force", a->force, "grade even against a truth made with another record file");
  s.checked("--max-size", "largest truth file to read, in MiB (default 1024)", "MIB",
            "a whole number of MiB from 1 to 1048576", [a](const std::string& typed) {
              auto v = parse_whole(typed, 1, 1 << 20);
              // Widened to 64 bits before the shift, since the largest value, 1048576 MiB, is 2^40
              // bytes. A value that does not parse leaves the default in place.
              if (v) a->max_bytes = static_cast<uint64_t>(*v) << 20;
              return v.has_value();
            });
  s.format(a->format, {Format::text, Format::json});
  s.run("Runs Detect QRS as the program does, unchanged, on the raw lead of every complete record, each as a fresh "
        "detection (as `qrs` does), and compares the one R it reports per record with the nearest beat of the "
        "truth's record: a true R when within 150 ms, the R time error (ms), the R amplitude error (mV) and the QRS "
        "width against the truth's onset to end. Per record (counted from 1, as --record K counts; JSON also keeps the index from 0) and a summary over the true Rs; JSON is one document "
        "{\"records\":[...],\"summary\":{...}}, null where the truth has no value (annotations carry no amplitude "
        "and no width). The truth must be that of FILE: one naming another record file (its size and hash) is refused "
        "unless --force; one without that name (an older truth) is graded with a note. Records the truth marks as "
        "not annotated are left out of the summary. The truth is read a record at a time, up to --max-size MiB. "
        "Not for clinical use.",
        [a, io] { return run_score(*a, io.out, io.err); });
}

}  // namespace ecg::tool
