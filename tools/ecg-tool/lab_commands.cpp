// The command lines of the lab subcommands (lab_commands.h), over CLI11 as
// cli.cpp registers the others.
#include "tools/ecg-tool/lab_commands.h"

#include <memory>
#include <ostream>

#include "lab/design.h"
#include "tools/ecg-tool/lab_options.h"

namespace ecg::tool {

namespace {

// Leaves a CLI11 callback, which returns void, by an exception that carries the exit status. Being
// noreturn, it lets callers dereference an optional right after testing it.
[[noreturn]] void failed(int status) { throw CLI::RuntimeError(status); }

// Returns quietly on exit_ok; any other status becomes the exception of failed().
void check(int status) {
  if (status != exit_ok) failed(status);
}

// Ends without a line break, so whoever appends to it supplies the blank line.
constexpr const char* codes_and_seed =
    "--lead, --noise, --filter and --seed are those of simulate (see ecg-tool simulate --help): the program's "
    "own codes, the clock fixed at S seconds. Without --seed the clock is read once, for every record.";

// The command line as typed. An empty string means the option was not given, which keeps an
// omitted --seed apart from --seed 0; format starts as csv, so leaving it out passes the same
// check as typing it.
struct RunArgs {
  std::string file, record, seed, format = "csv", output;
  CodeArgs codes;
  LabArgs lab;
};

// CLI11 keeps references to these fields and fills them while parsing, so `a` must outlive this
// call; the export command holds it in a shared pointer for that reason.
void add_run_options(CLI::App* sub, RunArgs& a) {
  sub->add_option("FILE", a.file, "record file")->required()->type_name("FILE");
  sub->add_option("--record", a.record, "only the K-th complete record, counted from 1")->type_name("K");
  sub->add_option("--lead", a.codes.lead, "lead II, V1, V4 or V6 (any case), or its code 1..4 (default II)")
      ->type_name("L");
  sub->add_option("--noise", a.codes.noise, "noise code (default 4, none)")->type_name("K");
  sub->add_option("--filter", a.codes.filter, "filter code (default 0, none)")->type_name("F");
  sub->add_option("--seed", a.seed, "fix the clock at S seconds (0..4294967295)")->type_name("S");
  add_lab_options(sub, a.lab);
}

// The checked form of RunArgs, ready to be copied into ExportOptions. A record of 0 stands for
// every record.
struct RunValues {
  Codes codes;
  Seed seed;
  long long record = 0;
  RunPlan plan;
};

// Converts the typed values one after another and throws at the first bad one, so a caller that
// gets a result back can use all of it without further tests.
RunValues run_values(const RunArgs& a, std::ostream& err) {
  RunValues v;
  auto codes = codes_from(a.codes, err);
  if (!codes) failed(exit_usage);
  note_codes(a.codes, *codes, err);
  v.codes = *codes;
  v.plan = plan_or_throw(a.lab, a.codes, err);
  if (!a.seed.empty()) {
    // The upper bound is what makes the narrowing cast below lossless: 4294967295 is accepted,
    // 4294967296 is a usage error.
    auto s = parse_whole(a.seed, 0, UINT32_MAX);
    if (!s) failed(fail(err, exit_usage, "--seed '" + a.seed + "'", "must be a whole number from 0 to 4294967295"));
    v.seed = static_cast<uint32_t>(*s);
  }
  if (!a.record.empty()) {
    // The range starts at 1 because 0 already means every record; typing --record 0 is therefore
    // an error and does not select the whole file.
    auto k = parse_whole(a.record, 1, max_records);
    if (!k)
      failed(fail(err, exit_usage, "--record '" + a.record + "'",
                  "must be a whole number from 1 to " + std::to_string(max_records)));
    v.record = *k;
  }
  return v;
}

// Declared ahead because add_lab_commands calls it before its definition. The unnamed namespace
// further down is the same one within this source file, so both name one function.
void add_export_command(CLI::App& app, std::ostream& out, std::ostream& err);

}  // namespace

int run_design(const DesignOptions& o, std::ostream& out, std::ostream& err) {
  LabArgs args;
  args.design = o.spec;
  args.taps = o.taps;
  args.window = o.window;
  auto plan = plan_from(args, {}, err);
  if (!plan) return exit_usage;
  // The callback below applies the same range to typed text, but this function can also be called
  // directly with options that never passed through it.
  if (o.points < 1 || o.points > lab::max_taps)
    return fail(err, exit_usage, "--points '" + std::to_string(o.points) + "'", "must be a whole number from 1 to 230");
  const lab::DesignReport r = lab::design_report(*plan->filter.design, o.points);
  out << (o.format == Format::json ? lab::report_json(r) : lab::report_csv(r));
  // Output may sit in the stream's buffer, so a write error can stay hidden until the flush.
  // Testing the stream before it could return exit_ok for a report that was never fully written.
  out.flush();
  if (!out) return fail(err, exit_data, "standard output", "write failed");
  return exit_ok;
}

// Registers export, then design. Nothing runs here: the callbacks fire during parsing and hold
// `out` and `err` by reference, so both streams must still exist then.
void add_lab_commands(CLI::App& app, std::ostream& out, std::ostream& err) {
  add_export_command(app, out, err);
  // Shared with the callback, since CLI11 writes into these objects after this function has
  // returned.
  auto d = std::make_shared<DesignOptions>();
  auto args = std::make_shared<RunArgs>();  // format and points as typed
  CLI::App* sub = app.add_subcommand("design", "Print a FIR design of one's own: h[n], |H| in dB, ripple, attenuation, edges");
  sub->add_option("DESIGN", d->spec, "lowpass:F, highpass:F, bandpass:F1-F2 or bandstop:F1-F2 (Hz)")
      ->required()
      ->type_name("TYPE:F1[-F2]");
  sub->add_option("--taps", d->taps, "coefficients, 1..230 (default: the points)")->type_name("N");
  sub->add_option("--window", d->window, "rect, hann, hamming, blackman (default) or kaiser:BETA")->type_name("W");
  // Design takes no record number, so the record field of RunArgs carries the text of --points
  // here. It stays text until the callback checks it.
  sub->add_option("--points", args->record, "the lead's length the design is made for, 1..230 (default 230)")
      ->type_name("N");
  sub->add_option("--format", args->format, "csv (default) or json")->type_name("FORMAT");
  sub->footer(
      "Designs the filter as --design does for simulate (the window method, taps centred on the middle of the "
      "points, the program's filtering pass removing that delay) and measures it. CSV rows "
      "section,index,freq_Hz,value: h (the coefficients), bin_dB (|H| in dB at bins 0..N/2 of the program's "
      "N-point dft), fine_dB (|H| in dB on 1024 points from 0 to 62.5 Hz), passband_Hz and stopband_Hz (the "
      "bands measured, from freq_Hz to value: the ideal bands less half the transition width of the window, "
      "the main-lobe widths of Oppenheim & Schafer, Discrete-Time Signal Processing, Table 7.1, and Kaiser's formula), "
      "ripple_dB (the largest deviation from 0 dB in the pass bands), attenuation_dB (the least attenuation in "
      "the stop bands; empty when there is none) and edge_6dB (where |H| crosses 0.5). JSON gives the same as "
      "one object. Compare windows: rect, hann, hamming and blackman attenuate about 21, 44, 53 and 74 dB.");
  // Turns the typed format and points into checked values in `d`, then runs the command. A bad
  // format is reported before a bad point count, and only the first error is printed.
  sub->callback([d, args, &out, &err] {
    auto format = parse_format(args->format, {Format::csv, Format::json});
    if (!format) failed(fail(err, exit_usage, "--format '" + args->format + "'", "must be csv or json"));
    d->format = *format;
    // With --points left out, d->points keeps its default of 230.
    if (!args->record.empty()) {
      auto points = parse_whole(args->record, 1, lab::max_taps);
      if (!points) failed(fail(err, exit_usage, "--points '" + args->record + "'", "must be a whole number from 1 to 230"));
      d->points = static_cast<int>(*points);
    }
    check(run_design(*d, out, err));
  });
}

namespace {

// Same pattern as design: options are bound to shared storage now, then checked and copied into
// ExportOptions when the callback runs.
void add_export_command(CLI::App& app, std::ostream& out, std::ostream& err) {
  auto raw = std::make_shared<RunArgs>();
  // On the heap because CLI11 sets the flag after this function has returned; a local bool would
  // be gone by then.
  auto spectra = std::make_shared<bool>(false);
  CLI::App* sub = app.add_subcommand("export", "Write a run's samples in mV, or their spectra, as CSV or JSON");
  add_run_options(sub, *raw);
  sub->add_flag("--spectra", *spectra, "the spectra in dB instead of the samples");
  sub->add_option("--format", raw->format, "csv (default) or json")->type_name("FORMAT");
  sub->add_option("-o,--output", raw->output, "file to write, or - for standard output")
      ->required()
      ->type_name("OUT|-");
  // The explicit std::string starts the concatenation, as two plain character pointers cannot be
  // joined with +.
  sub->footer(std::string(
                  "Runs what Simulate runs from a fresh start, every complete record in turn (with --record K, "
                  "record K as if the file held it alone), and writes for each record one row per sample the "
                  "program loads (i = 1 .. tolead-1; element 0 is never loaded):\n"
                  "  record,i,time_s,raw_mV,noisy_mV,filtered_mV\n"
                  "record counted from 1, time_s = i x 0.008, raw_mV the record's sample x 0.02, noisy_mV the "
                  "program's buffer after the noise and filtered_mV after the filtering passes and smoothing, "
                  "both x 0.02 and the right way up (the buffer holds the negated value, as the screen draws "
                  "it). With --spectra, one row per bin 0 .. N/2 of the program's N-point dft:\n"
                  "  record,bin,freq_Hz,raw_dB,noisy_dB,filtered_dB,H\n"
                  "dB the amplitude of each bin's sinusoid against 1 mV (as the sheet plots it), H the |H| of "
                  "the filtering passes, empty with no filter. Numbers are printed with %.9g. --format json "
                  "writes one object per record and line, an array per column (null for a value that is not "
                  "finite, and for H with no filter).\n\n") +
              codes_and_seed + "\n\n" + lab_options_note);
  sub->callback([raw, spectra, &out, &err] {
    ExportOptions o;
    auto format = parse_format(raw->format, {Format::csv, Format::json});
    // The format is checked ahead of the other values, so when several are wrong this is the
    // message the user sees.
    if (!format) failed(fail(err, exit_usage, "--format '" + raw->format + "'", "must be csv or json"));
    // Throws on a bad value, so run_export is reached only with values that passed their checks.
    const RunValues v = run_values(*raw, err);
    o.file = raw->file;
    o.codes = v.codes;
    o.seed = v.seed;
    o.record = v.record;
    o.plan = v.plan;
    o.spectra = *spectra;
    o.format = *format;
    o.output = raw->output;
    // A failed export leaves as an exception carrying its status, just as a usage error does.
    check(run_export(o, out, err));
  });
}

}  // namespace

}  // namespace ecg::tool
