// `ecg-tool export`: a run's figures as data. Every record is run as
// Simulate runs it (lab::Run), the whole text made before anything is
// written, so a failure leaves no half-written file.
#include <memory>
#include <ostream>
#include <string>

#include "lab/export.h"
#include "lab/figures.h"
#include "lab/rhythm.h"
#include "records/record.h"
#include "state/state.h"
#include "tools/ecg-tool/lab_commands.h"
#include "tools/ecg-tool/lab_options.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/output/output.h"

namespace ecg::tool {

namespace {

Format format_of(const ExportOptions& o) { return o.format; }

// The whole text to standard output or into the file at once.
int write_text(const ExportOptions& o, const std::string& text, std::ostream& out, std::ostream& err) {
  if (o.output == "-") {
    out << text;
    // Flushed before the test, because a full disk or a closed pipe may show only when the buffer
    // is written out.
    out.flush();
    if (!out) return fail(err, exit_data, "standard output", "write failed");
    return exit_ok;
  }
  return write_whole(o.output, text, err);
}

}  // namespace

// Refuses bad combinations of options and unusable files first, then takes one of two paths: the
// rhythm page, which lays the records end to end, or a simulated run that appends one piece of
// text per record. Both finish in write_text, and each return before it leaves the output
// untouched.
int run_export(const ExportOptions& o, std::ostream& out, std::ostream& err) {
  if (o.output.empty()) return fail(err, exit_usage, "export", "no output file (-o OUT, or -o - for standard output)");
  // Repeats the limit that add_export puts on --format, for a caller that fills ExportOptions
  // itself.
  if (o.format != Format::csv && o.format != Format::json)
    return fail(err, exit_usage, "--format '" + std::string(format_name(o.format)) + "'", "must be csv or json");
  if (int status = check_record_file(o.file, err, o.force ? OddRecords::read : OddRecords::refuse)) return status;
  // The two tests cover both directions: options that --rhythm excludes, and options that mean
  // nothing without it. A from_s of 0 counts as not given.
  if (o.rhythm.on && (o.spectra || o.record != 0))
    return fail(err, exit_usage, "--rhythm", "writes every record end to end: no --spectra, no --record (give --from)");
  if (!o.rhythm.on && (!o.rhythm.leads.empty() || o.rhythm.detector || o.rhythm.from_s != 0))
    return fail(err, exit_usage, "export", "--leads, --from and --detector go with --rhythm");
  const bool to_stdout = o.output == "-";
  // The output path is checked before the run, so a refused one costs no computation. Standard
  // output has no path to check.
  if (!to_stdout)
    if (auto why = output::check_output(o.output, {o.file}, "export")) return fail(err, exit_data, o.output, *why);

  // Returns before the clock is read and the Run is built, so the noise code, filter code, plan
  // and seed have no effect on a rhythm export.
  if (o.rhythm.on) {
    lab::RhythmPage page;
    if (int status = make_rhythm_page(o.file, o.force, o.rhythm, o.codes.leadz, {}, page, err)) return status;
    return write_text(o, lab::export_rhythm(page, format_of(o)), out, err);
  }
  // One clock for the whole export, as a run shorter than a second has.
  const uint32_t seed = one_clock(o.seed);
  const lab::ExportKind kind = o.spectra ? lab::ExportKind::spectra : lab::ExportKind::samples;
  // CSV needs one header line ahead of all records. JSON starts empty, because each record becomes
  // an object of its own.
  std::string text = o.format == Format::csv ? lab::export_header(kind) : "";
  // One Run serves the whole file and is fed in file order, so what a record leaves in it is there
  // for the next. Building a new one per record would turn each into a fresh start.
  lab::Run run({o.codes.leadz, o.codes.ha, o.codes.p3}, o.plan, seed);
  long long number = 0;
  const ReadResult read = read_records(o.file, [&](const ecg& record, const RecordBytes&) {
    ++number;
    // Skipped records are counted but not run. With --record 3 on a file of five, next() is called
    // once, as for a file holding that record alone, while the output still carries the number 3
    // and number ends at 5.
    if (o.record > 0 && number != o.record) return;
    text += lab::export_record(run.next(record), number, kind, o.format);
  });
  // Placed ahead of the error returns below, so that it also happens when the file could not be
  // opened or the record does not exist.
  reset_state();
  if (!read.opened) return fail(err, exit_data, o.file, "cannot open for reading");
  // Known only after the whole file has been read. The text then holds at most the CSV header and
  // is dropped. The default of 0 never exceeds the count, so it passes even when no record was
  // seen.
  if (o.record > number)
    return fail(err, exit_data, o.file,
                "no record " + std::to_string(o.record) + " (the file holds " + std::to_string(number) +
                    (number == 1 ? " complete record)" : " complete records)"));
  return write_text(o, text, out, err);
}

void add_export(CLI::App& app, const Streams& io) {
  // Shared, because the options write into it while the command line is parsed and run_export
  // reads it later, both after this function has returned.
  auto o = std::make_shared<ExportOptions>();
  Subcommand s(app, io, "export", "Write a run's samples in mV, or their spectra, as CSV or JSON");
  s.file(o->file, "record file").record(o->record, "only the K-th complete record, counted from 1");
  s.codes(o->codes).seed(o->seed);
  s.flag("--spectra", o->spectra, "the spectra in dB instead of the samples");
  s.format(o->format, {Format::csv, Format::json});
  s.output(o->output, "file to write, or - for standard output", "OUT|-");
  s.force(o->force);
  std::string footer =
      "Runs what Simulate runs from a fresh start, every complete record in turn (with --record K, record K as if "
      "the file held it alone), and writes for each record one row per sample the program loads (i = 1 .. "
      "tolead-1; element 0 is never loaded):\n"
      "  record,i,time_s,raw_mV,noisy_mV,filtered_mV\n"
      "record counted from 1, time_s = i x 0.008, raw_mV the record's sample x 0.02, noisy_mV the program's "
      "buffer after the noise and filtered_mV after the filtering passes and smoothing, both x 0.02 and the right "
      "way up (the buffer holds the negated value, as the screen draws it). With --spectra, one row per bin 0 .. "
      "N/2 of the program's N-point dft:\n"
      "  record,bin,freq_Hz,raw_dB,noisy_dB,filtered_dB,H\n"
      "dB the amplitude of each bin's sinusoid against 1 mV (as the sheet plots it), H the gain of the filtering "
      "passes as they apply it (bin 0, the mean, is passed through: 1; the smoothing apart), empty with no "
      "filter. Numbers are printed with %.9g. --format json writes one object per record "
      "and line, an array per column (null for a value that is not finite, and for H with no filter). Without "
      "--seed the clock is read once, for every record.";
  footer +=
      " filtered_mV is a whole number of record units (a multiple of 0.02 mV) whenever a filter runs with its "
      "smoothing, which keeps a 16-bit result; with --no-smoothing it is not, and with filter 0 (or below) it is "
      "noisy_mV, which is not either: the noise is added in floating point.";
  footer +=
      " With --rhythm the samples of the records end to end instead, unrun (no noise, no filter): CSV "
      "i,time_s,record,j,LEAD_mV,... (i = k x 230 + j of record k from 0, record counted from 1; empty where "
      "nothing is drawn); JSON one object with those columns, the joins and gaps, the beats and their source "
      "and the RR figures, as the rhythm sheet prints them, and with a truth's beats detector_missed_s and "
      "detector_extra_s: where the rhythm detector misses one of them or finds another (150 ms).";
  // Called before run_with_plan, so that the rhythm options are registered and footer has been
  // through both helpers by the time the subcommand gets its action.
  add_rhythm_options(s, o->rhythm, footer);
  run_with_plan(s, footer, o, io, run_export);
}

}  // namespace ecg::tool
