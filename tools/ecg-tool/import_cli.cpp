/*
 * Turns the typed options of the import command into checked settings and runs the import.
 * add_import_command registers the options over a shared Args; when the command runs,
 * run_import_command puts that Args through options_from and jobs_from, which parse the raw
 * strings and stop at the first bad one with a usage error. Control then takes one of three ways:
 * a batch into a folder, one record file, or one record file with a truth file of its annotated
 * beats. The options for text recordings are registered and parsed by two functions of their own,
 * which need only an Args and a TextOptions.
 */
#include "tools/ecg-tool/import_cli.h"

#include <unistd.h>

#include <filesystem>
#include <cmath>
#include <iostream>
#include <memory>

#include "tools/ecg-tool/subcommand.h"
#include "tools/import/batch.h"
#include "tools/import/import_truth.h"
#include "text/number.h"
#include "tools/output/output.h"

namespace ecg::import {

namespace {

// Quotes the option and the value as typed, so an age of 200 reads: --age '200': must be a whole
// number 0 to 150.
Error usage(const std::string& option, const std::string& value, const std::string& what) {
  return {exit_usage, option + " '" + value + "': " + what};
}

}  // namespace

Result<Options> options_from(const Args& a) {
  Options o;
  o.input = a.input;
  o.output = a.output;
  if (o.input.empty()) return Error{exit_usage, "import: no INPUT"};
  if (o.output.empty()) return Error{exit_usage, "import: no output (-o OUT.dat)"};
  if (a.start) {
    double v = 0;
    if (!parse_number(*a.start, v) || v < 0)
      return usage("--start", *a.start, "must be a number of seconds, 0 or more");
    o.start_s = v;
  }
  if (a.windows) {
    int64_t v = 0;
    if (!parse_whole(*a.windows, v) || v < 1) return usage("--windows", *a.windows, "must be a whole number, 1 or more");
    o.windows = v;
  }
  if (a.name) o.name = *a.name;
  for (const std::string& choice : a.leads) {
    // Only the first '=' splits: "ii=MLII" gives the key "ii" and the label "MLII", and a label
    // may hold further '=' signs.
    auto eq = choice.find('=');
    // A text recording's one column needs no label: a key alone says where it goes.
    if (eq == std::string::npos && (a.text || is_text_recording(o.input))) {
      auto lead = lead_of_key(choice);
      if (!lead) return usage("--lead", choice, "must be II, V1, V4 or V6");
      // The column can go to one lead only, so a second key is refused instead of replacing the
      // first.
      if (o.text.lead) return usage("--lead", choice, "one lead for the column");
      o.text.lead = *lead;
      continue;
    }
    if (eq == std::string::npos) return usage("--lead", choice, "must be KEY=LABEL, KEY one of ii, v1, v4, v6");
    auto lead = lead_of_key(choice.substr(0, eq));
    if (!lead) return usage("--lead", choice, "lead must be ii, v1, v4 or v6");
    // For "v1=" the '=' is at 2 and the size is 3, so nothing is left for the label.
    if (eq + 1 == choice.size()) return usage("--lead", choice, "no signal label after '='");
    // The lead's number indexes both o.leads and lead_keys, so the two must keep the same order. A
    // filled slot means the lead was named before, and the later label must not silently win.
    auto& slot = o.leads[static_cast<std::size_t>(*lead)];
    if (slot) return usage("--lead", choice, std::string("lead ") + lead_keys[*lead] + " is given twice");
    slot = choice.substr(eq + 1);
  }
  if (a.age) {
    int v = 0;
    if (!parse_whole(*a.age, v) || v < 0 || v > 150) return usage("--age", *a.age, "must be a whole number 0 to 150");
    o.age = v;
  }
  if (a.max_size) {
    double v = 0;
    if (!parse_number(*a.max_size, v) || v <= 0 || v > 1e9)
      return usage("--max-size", *a.max_size, "must be a number of MB, more than 0 and at most 1000000000");
    // A MB here is 2^20 bytes, so 1.5 gives 1572864. Rounding up keeps a tiny positive value from
    // becoming a limit of 0 bytes, and the upper bound of 1e9 MB, about 1.05e15 bytes, fits in
    // int64_t.
    o.max_bytes = static_cast<int64_t>(std::ceil(v * (1 << 20)));
  }
  if (a.sex) {
    if (*a.sex == "M" || *a.sex == "m") o.sex = 'M';
    else if (*a.sex == "F" || *a.sex == "f") o.sex = 'F';
    else return usage("--sex", *a.sex, "must be M or F");
  }
  // Comes after the --lead loop, so the check of the text options also sees a lead that the loop
  // put into o.text.
  if (auto e = text_options_from(a, o.text)) return *e;
  return o;
}

// Returns nothing on success. The values go straight into `o`, so after an error it may be partly
// filled and should not be used.
std::optional<Error> text_options_from(const Args& a, TextOptions& o) {
  auto positive = [](const std::optional<std::string>& typed, const char* option, const char* what,
                     std::optional<double>& into) -> std::optional<Error> {
    if (!typed) return std::nullopt;
    double v = 0;
    // Written as !(v > 0) and not v <= 0, so that a NaN is refused too.
    if (!parse_number(*typed, v) || !(v > 0)) return usage(option, *typed, what);
    into = v;
    return std::nullopt;
  };
  if (auto e = positive(a.rate, "--rate", "must be a number of Hz, more than 0", o.rate_hz)) return e;
  if (auto e = positive(a.vref, "--vref", "must be a number of volts, more than 0", o.vref_v)) return e;
  if (auto e = positive(a.gain, "--gain", "must be a number, more than 0", o.gain)) return e;
  // Zero and negative counts are valid here, so the offset does not go through `positive`.
  if (a.offset) {
    double v = 0;
    if (!parse_number(*a.offset, v)) return usage("--offset", *a.offset, "must be a number of counts");
    o.offset = v;
  }
  if (a.adc_bits) {
    int v = 0;
    if (!parse_whole(*a.adc_bits, v) || v < 1 || v > 32) return usage("--adc-bits", *a.adc_bits, "must be a whole number 1 to 32");
    o.adc_bits = v;
  }
  if (a.unit) o.unit = *a.unit;
  if (a.column) o.column = *a.column;
  // Runs last, once each value has passed its own check, so it can judge the options together.
  return check_text_options(o);
}

void add_text_options(tool::Subcommand& s, Args& args) {
  s.text("--rate", args.rate, "a text recording's sample rate (default: from its header)", "HZ");
  s.text("--unit", args.unit, "a text recording's unit: uV, mV, V, or adc for a board's counts (default: from its header)",
         "uV|mV|V|adc");
  s.text("--column", args.column, "a text recording's one column to take, by number from 1 or by name (default: all)",
         "N|NAME");
  s.text("--adc-bits", args.adc_bits, "with --unit adc: the converter's bits (10 on an Arduino Uno, 12 on an ESP32)",
         "B");
  s.text("--vref", args.vref, "with --unit adc: the converter's full scale in volts", "V");
  s.text("--gain", args.gain, "with --unit adc: the front end's voltage gain (1100 on a typical AD8232 board)", "G");
  s.text("--offset", args.offset, "with --unit adc: the counts of 0 mV (default: the recording's mean)", "COUNTS");
}

// Without -j this is the number of usable processors. A single import does not take that default:
// run_import_command looks at a.jobs again and uses one thread unless -j was typed.
Result<int> jobs_from(const Args& a) {
  if (!a.jobs) return usable_processors();
  int v = 0;
  if (!parse_whole(*a.jobs, v) || v < 1 || v > 1024) return usage("-j", *a.jobs, "must be a whole number 1 to 1024");
  return v;
}

// The import as the options ask for it: its status.
int run_import_command(Args& a, const Streams& io) {
  std::ostream& out = io.out;
  std::ostream& err = io.err;
  auto fail = [&](const Error& e) { return tool::fail(err, e.exit_code, e.message); };
  std::error_code ec;
  // One input and a file name make one record file; a folder of them is
  // asked for by its trailing '/', more inputs or a folder input.
  const bool to_folder = a.inputs.size() > 1 || (!a.output.empty() && a.output.back() == '/') ||
                         (a.inputs.size() == 1 && std::filesystem::is_directory(a.inputs[0], ec));
  // With no input the path stays empty, and options_from reports it. A batch gets its full list
  // from a.inputs further down.
  a.input = a.inputs.empty() ? std::string() : a.inputs.front();
  auto o = options_from(a);
  if (!o) return fail(o.error());
  auto jobs = jobs_from(a);
  if (!jobs) return fail(jobs.error());
  int status = 0;
  // Past this check a.truth implies a.annotations, which is why the code below tests only a.truth
  // and then dereferences both.
  if ((a.annotations || a.truth) && !(a.annotations && a.truth))
    return fail({exit_usage, "import: --annotations and --truth go together (--annotations atr --truth OUT.json)"});
  if (a.truth && to_folder)
    return fail({exit_usage, "import: --truth takes one recording and one record file, not -o DIR/"});
  if (to_folder) {
    BatchOptions b;
    b.inputs = a.inputs;
    b.folder = a.output;
    b.jobs = *jobs;
    // The options were parsed once and serve as the settings for each recording of the batch.
    b.each = *o;
    // isatty tells about the process's own stderr, so progress is shown only if `err` really is
    // that stream; a caller that passes another stream gets none.
    b.progress = ::isatty(STDERR_FILENO) == 1 && &err == &std::cerr;
    status = run_batch(b, out, err);
  } else {
    // Only a record file's name: a slip of the extension would otherwise
    // leave records where no listing finds them.
    if (auto why = output::name_problem(a.output, ".dat"))
      return fail(Error{exit_usage, "-o '" + a.output + "': " +
                                        (*why == "must end in .dat" ? *why + ", or in / for a folder of record files"
                                                                    : *why)});
    // A WFDB or EDF header says all of this itself; an option it would
    // ignore is refused rather than dropped.
    const bool text_given = a.rate || a.unit || a.column || a.adc_bits || a.vref ||
                            a.gain || a.offset;
    if (text_given && !is_text_recording(o->input))
      return fail(Error{exit_usage, "import: --rate, --unit, --column and the ADC options are for a CSV recording (.csv, "
                             ".tsv); a WFDB or EDF file gives its own"});
    // Leads of one recording gain little from threads (reading is most
    // of the work): only when asked.
    o->threads = a.jobs ? *jobs : 1;
    if (!a.truth) {
      status = run_import(*o, out, err);
    } else {
      // Both names are made absolute and resolved before comparing, so "out.dat" and "./out.dat"
      // count as the same file. weakly_canonical also accepts names that do not exist yet, as
      // outputs often do not.
      if (std::filesystem::weakly_canonical(std::filesystem::absolute(*a.truth, ec), ec) ==
          std::filesystem::weakly_canonical(std::filesystem::absolute(o->output, ec), ec))
        return fail({exit_usage, "--truth '" + *a.truth + "': is the record file too; choose another name"});
      // The annotations are opened and the truth file's name is checked before run_import starts,
      // so a mistake in either ends the command before any record is made.
      auto ann = open_annotations(o->input, *a.annotations);
      if (!ann) return fail(ann.error());
      if (auto why = output::check_output(*a.truth, annotation_inputs(*ann), "import"))
        return fail(data_error(*a.truth, *why));
      // Stays empty unless the callback below fills it in; the remark at the end depends on that.
      std::optional<AnnotatedTo> to;
      // The truth is written from inside run_import, which hands over the imported records and the
      // record file's id. The lambda borrows its variables by reference, which is fine because it
      // is used during this call, while they are all alive.
      status = run_import(*o, out, err,
                          [&](const Imported& im, const truth::FileId& id, platform::AtomicFile& dat) {
                            return write_annotation_truth(*a.truth, *o, im, *ann, id, dat, to);
                          });
      if (status == 0) {
        out << *a.truth << ": the " << ann->annotations.size() << " annotations of " << ann->path
            << ", their beats in each record\n";
        // first_record counts from 0 and the message from 1: a first_record of 4 with 10 records
        // prints "records 5 to 10". This is a remark on `err`, and the status stays 0.
        if (to)
          tool::remark(err, ann->path + " has no end marker and stops at " + text::trimmed(to->last_s, 3) +
                                " s: records " + std::to_string(to->first_record + 1) + " to " +
                                std::to_string(to->records) + " are marked not annotated in " + *a.truth +
                                ", and score leaves them out");
      }
    }
  }
  return status;
}

void add_import_command(CLI::App& app, const Streams& io) {
  // The command runs after this function has returned, so the Args live on the heap and the
  // callback's copy of the pointer keeps them alive.
  auto args = std::make_shared<Args>();
  using Need = tool::Subcommand::Need;
  tool::Subcommand s(app, io, "import", "Cut a WFDB, EDF or CSV recording into 1.84 s records");
  s.texts("INPUT", args->inputs,
          "WFDB header (.hea), EDF/EDF+ file (.edf) or CSV recording (.csv, .tsv: a column per lead, "
          "a header of key,value lines as smartwatches export); with -o DIR/, any number, folders too",
          nullptr, Need::required);
  s.text("-o,--output", args->output, "record file to write, or a folder (DIR/) for one file per input",
         "OUT.dat|DIR/", Need::required);
  s.text("--start", args->start, "where window 0 starts in the recording (default 0)", "SECONDS");
  s.text("--windows", args->windows, "at most K records of 1.84 s (default: every complete window)", "K");
  s.text("--name", args->name,
         "diagnosis name, never the person's (default: from the header, a CSV's Classification line, else Unknown)",
         "TEXT");
  s.texts("--lead", args->leads,
          "take lead KEY (ii, v1, v4, v6) from the signal labelled LABEL; once per lead "
          "(default: found by label); for a CSV's one column, KEY alone (default: II)",
          "KEY=LABEL|KEY");
  s.text("--age", args->age, "patient's age, 0 to 150 (default: from the header, else 0)", "N");
  s.text("--sex", args->sex, "patient's sex (default: from the header, else blank)", "M|F");
  // Kept in a named string because its c_str() is passed on below and must stay valid there. The
  // shift by 20 turns bytes into whole MB, rounded down.
  const std::string max_size_help = "refuse an output file larger than this (default about " +
                                    std::to_string(default_max_bytes >> 20) + ": " +
                                    std::to_string(max_records_in_file) +
                                    " records, the largest record file the readers take)";
  s.text("--max-size", args->max_size, max_size_help.c_str(), "MB");
  s.text("-j,--jobs", args->jobs,
         "recordings imported at once with -o DIR/ (default: one per processor); with one input, its leads "
         "converted at once (default 1)",
         "N");
  s.text("--annotations", args->annotations,
         "with --truth: read the WFDB annotation file REC.ANN beside the header (atr: the reference beats)", "ANN");
  s.text("--truth", args->truth, "write the annotated beats of each record as a truth file (JSON)", "OUT.json");
  add_text_options(s, *args);
  s.run("", [args, io] { return run_import_command(*args, io); });
}

}  // namespace ecg::import
