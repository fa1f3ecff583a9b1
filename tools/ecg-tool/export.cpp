// `ecg-tool export`: a run's figures as data. Every record is run as
// Simulate runs it (lab::Run), the whole text made before anything is
// written, so a failure leaves no half-written file.
#include <ostream>
#include <string>

#include "lab/export.h"
#include "lab/figures.h"
#include "platform/system.h"
#include "records/record.h"
#include "state/state.h"
#include "tools/ecg-tool/lab_commands.h"
#include "tools/output/output.h"

namespace ecg::tool {

int run_export(const ExportOptions& o, std::ostream& out, std::ostream& err) {
  if (o.output.empty()) return fail(err, exit_usage, "export", "no output file (-o OUT, or -o - for standard output)");
  if (o.format != Format::csv && o.format != Format::json)
    return fail(err, exit_usage, "--format '" + std::string(format_name(o.format)) + "'", "must be csv or json");
  if (int status = check_record_file(o.file, err)) return status;
  const bool to_stdout = o.output == "-";
  if (!to_stdout)
    if (auto why = output::check_output(o.output, {o.file}, "export")) return fail(err, exit_data, o.output, *why);

  // One clock for the whole export, as a run shorter than a second has.
  uint32_t seed = 0;
  if (o.seed) {
    seed = *o.seed;
  } else {
    platform::clear_fixed_time();
    seed = static_cast<uint32_t>(platform::time());
  }
  const lab::ExportKind kind = o.spectra ? lab::ExportKind::spectra : lab::ExportKind::samples;
  const lab::ExportFormat format = o.format == Format::json ? lab::ExportFormat::json : lab::ExportFormat::csv;
  std::string text = format == lab::ExportFormat::csv ? lab::export_header(kind) : "";
  lab::Run run({o.codes.leadz, o.codes.ha, o.codes.p3}, o.plan, seed);
  long long number = 0;
  const ReadResult read = read_records(o.file, [&](const ecg& record, const RecordBytes&) {
    ++number;
    if (o.record > 0 && number != o.record) return;
    text += lab::export_record(run.next(record), number, kind, format);
  });
  reset_state();
  if (!read.opened) return fail(err, exit_data, o.file, "cannot open for reading");
  if (o.record > number)
    return fail(err, exit_data, o.file,
                "no record " + std::to_string(o.record) + " (the file holds " + std::to_string(number) +
                    (number == 1 ? " complete record)" : " complete records)"));

  if (to_stdout) {
    out << text;
    out.flush();
    if (!out) return fail(err, exit_data, "standard output", "write failed");
    return exit_ok;
  }
  return write_atomically(
      absolute_path(o.output),
      [&](std::FILE* f, std::string& why) {
        if (std::fwrite(text.data(), 1, text.size(), f) == text.size()) return true;
        why = "cannot write";
        return false;
      },
      err);
}

}  // namespace ecg::tool
