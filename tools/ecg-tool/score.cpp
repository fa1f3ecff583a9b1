// `ecg-tool score`: the program's own QRS detection (Detect QRS, after Pan &
// Tompkins, IEEE Trans. Biomed. Eng. 32(3), 1985, unchanged) run on every
// record of a file, each as a fresh detection, and graded against a truth
// file: the R it reports counts as a true R when it lies within 150 ms of a
// beat of the truth (of its record, or of the records on either side where
// a beat lies across the cut) (the matching window of the usual beat-by-beat
// comparison, ANSI/AAMI EC57), with its time and amplitude errors and its
// QRS width against the truth's. A teaching aid: not for clinical use.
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

constexpr double match_window_s = 0.150;

struct ScoreArgs {
  std::string file, truth;
  Codes codes;
  Format format = Format::text;
};

struct Row {
  std::size_t index = 0;
  double r_s = 0, r_mv = 0, width_s = 0;
  std::optional<truth::Beat> beat;  // the nearest beat of the truth, on this record's clock
  bool true_r = false;
};

std::optional<double> width_of(const truth::Beat& b) {
  if (!b.qrs_onset_s || !b.qrs_end_s) return std::nullopt;
  return *b.qrs_end_s - *b.qrs_onset_s;
}

std::string num(std::optional<double> v, int decimals, Format f) {
  if (!v) return f == Format::json ? "null" : "-";
  return fixed(*v, decimals);
}

// Mean of the values given, over those present.
struct Mean {
  double sum = 0;
  int n = 0;
  void add(std::optional<double> v) {
    if (v) sum += *v, ++n;
  }
  std::optional<double> value() const { return n ? std::optional<double>(sum / n) : std::nullopt; }
};

int run_score(const ScoreArgs& a, std::ostream& out, std::ostream& err) {
  const int16_t leadz = a.codes.leadz;
  const int lead = lead_order(leadz);
  if (int status = check_record_file(a.file, err)) return status;
  std::string why;
  const auto t = truth::read(a.truth, why);
  if (!t) return fail(err, exit_data, a.truth, why);

  std::vector<ecg> records;
  const ReadResult read = read_records(a.file, [&](const ecg& r, const RecordBytes&) { records.push_back(r); });
  if (!read.opened) return fail(err, exit_data, a.file, "cannot open for reading");
  if (records.size() != t->records.size())
    return fail(err, exit_data, a.truth,
                "has " + std::to_string(t->records.size()) + " records, " + a.file + " " +
                    std::to_string(records.size()) + "; give the truth made with this file");
  for (const auto& r : t->records)
    if (!r.has_lead[static_cast<std::size_t>(lead)])
      return fail(err, exit_data, a.truth,
                  std::string("record ") + std::to_string(r.index) + " has no beats for lead " + truth::lead_names[lead] +
                      "; choose a lead it has with --lead");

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
    for (std::size_t j = k == 0 ? 0 : k - 1; j <= k + 1 && j < records.size(); ++j)
      for (truth::Beat b : t->records[j].leads[static_cast<std::size_t>(lead)]) {
        const double shift = t->records[j].start_s - t->records[k].start_s;
        b.r_time_s += shift;
        if (b.qrs_onset_s) *b.qrs_onset_s += shift;
        if (b.qrs_end_s) *b.qrs_end_s += shift;
        if (!row.beat || std::fabs(b.r_time_s - row.r_s) < std::fabs(row.beat->r_time_s - row.r_s)) row.beat = b;
      }
    row.true_r = row.beat && std::fabs(row.beat->r_time_s - row.r_s) <= match_window_s + 1e-9;
    rows.push_back(row);
  }

  int true_r = 0;
  Mean dt, abs_dt, amp, width, truth_width, width_err;
  for (const Row& r : rows) {
    if (!r.true_r) continue;
    ++true_r;
    dt.add((r.r_s - r.beat->r_time_s) * 1000);
    abs_dt.add(std::fabs(r.r_s - r.beat->r_time_s) * 1000);
    if (r.beat->r_amplitude_mv) amp.add(r.r_mv - *r.beat->r_amplitude_mv);
    width.add(r.width_s);
    truth_width.add(width_of(*r.beat));
    if (auto w = width_of(*r.beat)) width_err.add(r.width_s - *w);
  }
  const Format f = a.format;
  auto beat_num = [&](const Row& r, auto get, int decimals) -> std::string {
    return num(r.beat ? get(*r.beat) : std::optional<double>(), decimals, f);
  };
  auto r_time = [](const truth::Beat& b) { return std::optional<double>(b.r_time_s); };
  auto r_amp = [](const truth::Beat& b) { return b.r_amplitude_mv; };
  if (f == Format::json) {
    out << "{\"file\":" << json_string(a.file) << ",\"truth\":" << json_string(a.truth) << ",\"lead\":\""
        << truth::lead_names[lead] << "\",\"match_window_s\":0.15,\"records\":[";
    for (const Row& r : rows) {
      out << (r.index ? ",\n" : "\n") << "{\"index\":" << r.index << ",\"r_time_s\":" << fixed(r.r_s, 3)
          << ",\"truth_r_time_s\":" << beat_num(r, r_time, 4) << ",\"r_time_error_ms\":"
          << num(r.beat ? std::optional<double>((r.r_s - r.beat->r_time_s) * 1000) : std::nullopt, 1, f)
          << ",\"true_r\":" << (r.true_r ? "true" : "false") << ",\"r_amplitude_mv\":" << fixed(r.r_mv, 2)
          << ",\"truth_r_amplitude_mv\":" << beat_num(r, r_amp, 4) << ",\"qrs_width_s\":" << fixed(r.width_s, 3)
          << ",\"truth_qrs_width_s\":" << beat_num(r, width_of, 4) << ",\"type\":"
          << (r.beat ? json_string(r.beat->type) : "null") << "}";
    }
    out << "\n],\n\"summary\":{\"records\":" << rows.size() << ",\"true_r\":" << true_r
        << ",\"r_time_error_ms\":" << num(dt.value(), 1, f) << ",\"r_time_abs_error_ms\":"
        << num(abs_dt.value(), 1, f) << ",\"r_amplitude_error_mv\":" << num(amp.value(), 3, f)
        << ",\"qrs_width_s\":" << num(width.value(), 3, f) << ",\"truth_qrs_width_s\":"
        << num(truth_width.value(), 3, f) << ",\"qrs_width_error_s\":" << num(width_err.value(), 3, f) << "}}\n";
  } else {
    char line[256];
    std::snprintf(line, sizeof line, "%5s %7s %9s %7s %4s %6s %8s %7s %9s %s\n", "index", "r_s", "truth_r_s",
                  "err_ms", "true", "r_mv", "truth_mv", "width_s", "truth_w_s", "type");
    out << "lead " << truth::lead_names[lead] << "; a true R lies within 150 ms of a beat of the truth\n" << line;
    for (const Row& r : rows) {
      std::snprintf(line, sizeof line, "%5zu %7s %9s %7s %4s %6s %8s %7s %9s %s\n", r.index, fixed(r.r_s, 3).c_str(),
                    beat_num(r, r_time, 4).c_str(),
                    num(r.beat ? std::optional<double>((r.r_s - r.beat->r_time_s) * 1000) : std::nullopt, 1, f).c_str(),
                    r.true_r ? "yes" : "no", fixed(r.r_mv, 2).c_str(), beat_num(r, r_amp, 3).c_str(),
                    fixed(r.width_s, 3).c_str(), beat_num(r, width_of, 3).c_str(),
                    r.beat ? text_safe(r.beat->type).c_str() : "-");
      out << line;
    }
    out << "summary: " << rows.size() << " records, a true R in " << true_r << " ("
        << fixed(rows.empty() ? 0.0 : 100.0 * true_r / static_cast<double>(rows.size()), 0)
        << "%); over the true Rs: R time error " << num(dt.value(), 1, f) << " ms (absolute "
        << num(abs_dt.value(), 1, f) << " ms), R amplitude error " << num(amp.value(), 3, f) << " mV, QRS width "
        << num(width.value(), 3, f) << " s against " << num(truth_width.value(), 3, f) << " s (error "
        << num(width_err.value(), 3, f) << " s)\n";
  }
  out.flush();
  if (!out) return fail(err, exit_data, "standard output", "write failed");
  return exit_ok;
}

}  // namespace

void add_score(CLI::App& app, const Streams& io) {
  auto a = std::make_shared<ScoreArgs>();
  Subcommand s(app, io, "score", "Grade the program's QRS detection against a truth file");
  s.file(a->file, "record file").codes(a->codes, Subcommand::Which::lead);
  s.text("--truth", a->truth, "the truth of FILE (from synth --truth or import --truth)", "T.json",
         Subcommand::Need::required);
  s.format(a->format, {Format::text, Format::json});
  s.run("Runs Detect QRS as the program does, unchanged, on the raw lead of every complete record, each as a fresh "
        "detection (as `qrs` does), and compares the one R it reports per record with the nearest beat of the "
        "truth's record: a true R when within 150 ms, the R time error (ms), the R amplitude error (mV) and the QRS "
        "width against the truth's onset to end. Per record and a summary over the true Rs; JSON is one document "
        "{\"records\":[...],\"summary\":{...}}, null where the truth has no value (annotations carry no amplitude "
        "and no width). Not for clinical use.",
        [a, io] { return run_score(*a, io.out, io.err); });
}

}  // namespace ecg::tool
