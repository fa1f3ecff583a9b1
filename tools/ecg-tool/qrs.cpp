// `ecg-tool qrs`: the QRS analysis of the Detect QRS command (after Pan &
// Tompkins, IEEE Trans. Biomed. Eng. 32(3), 1985; not for clinical use) on
// every complete record of a file, each as a fresh detection right after
// start-up, so a record's figures never depend on the records before it.
#include <cstdio>
#include <ostream>

#include "state/state.h"
#include "dsp/qrs.h"
#include "app/report.h"
#include "lab/figures.h"
#include "records/record.h"
#include "tools/ecg-tool/commands.h"
#include "tools/ecg-tool/subcommand.h"

namespace ecg::tool {

// The file is checked before the header goes out, so a refused file gives a status and no table.
// Records then pass one at a time through the callback, and each row is written as soon as its
// record is analysed.
int run_qrs(const QrsOptions& o, std::ostream& out, std::ostream& err) {
  if (int status = check_record_file(o.file, err, o.force ? OddRecords::read : OddRecords::refuse)) return status;
  reset_state();
  // Set after the reset, so that the reset cannot undo the chosen lead.
  leadz = o.leadz;

  if (o.format == Format::csv) out << "index,record,name,r_amplitude_mv,r_time_s,onset,end,qrs_width_s,verdict\n";
  if (o.format == Format::text) {
    char head[160];
    // The column widths (6, 29, 8, 7, 5, 5, 7) are those of the row format below; change both
    // together or the columns no longer line up.
    std::snprintf(head, sizeof head, "%6s %-29s %8s %7s %5s %5s %7s %s\n", "record", "name", "r_mv", "r_s", "onset",
                  "end", "width_s", "verdict");
    out << head;
  }
  // Counts from 0 and goes up at the end of each callback, so the first record has index 0 and is
  // shown as record 1.
  std::size_t index = 0;
  const ReadResult read = read_records(o.file, [&](const ecg& record, const RecordBytes&) {
    const QrsResult r = lab::fresh_qrs(record, o.leadz);
    const std::string name = record.name();
    // The verdict rests on the stored name alone; the figures measured by the detection play no
    // part in it.
    const char* verdict = is_normal(name) ? "Normal" : "Abnormal";
    // Amplitudes are whole multiples of 0.02 mV and times of 0.008 s, so two
    // and three decimals show them exactly.
    const std::string mv = fixed(r.rmax_val, 2), rs = fixed(r.rtime_val, 3), width = fixed(r.width_s, 3);
    switch (o.format) {
      case Format::text: {
        char line[200];
        std::snprintf(line, sizeof line, "%6zu %-29s %8s %7s %5d %5d %7s %s\n", index + 1, text_safe(name).c_str(),
                      mv.c_str(), rs.c_str(), r.tim, r.jim, width.c_str(), verdict);
        out << line;
        break;
      }
      case Format::csv:
        out << index << ',' << index + 1 << ',' << csv_field(name) << ',' << mv << ',' << rs << ',' << r.tim << ',' << r.jim << ','
            << width << ',' << verdict << '\n';
        break;
      case Format::json:
      {
        text::JsonWriter w;
        // The writer gets the raw name, while the text and CSV rows pass it through their own
        // text_safe and csv_field first.
        w.begin_object().key("index").value(index).key("record").value(index + 1).key("name").value(name);
        w.key("r_amplitude_mv").number(mv).key("r_time_s").number(rs).key("onset").value(r.tim).key("end").value(r.jim);
        w.key("qrs_width_s").number(width).key("verdict").value(verdict).end_object().end_line();
        out << w.str();
        break;
      }
    }
    ++index;
  });
  if (!read.opened) return fail(err, exit_data, o.file, "cannot open for reading");
  return checked_output(out, err, exit_ok);
}

// The options live in shared objects because parsing fills them after this function has returned;
// the action keeps them alive through its copies of the pointers.
void add_qrs(CLI::App& app, const Streams& io) {
  auto o = std::make_shared<QrsOptions>();
  auto codes = std::make_shared<Codes>();
  Subcommand s(app, io, "qrs", "Detect the QRS complex of every record");
  s.file(o->file, "record file").codes(*codes, Subcommand::Which::lead);
  s.format(o->format, {Format::text, Format::json, Format::csv}).force(o->force);
  s.run("Each complete record is analysed as a fresh detection right after start-up (R time 0, leads[0] 0) on its "
        "raw lead: the record's number counted from 1 (as --record K counts), name, R amplitude (mV), R time (s), onset and end indices, QRS width (s) and the verdict, "
        "Normal when the name is \"normal\" in any case, else Abnormal. CSV and JSON also keep the index from 0; JSON is "
        "one object per line with the keys index, record, name, r_amplitude_mv, r_time_s, onset, end, qrs_width_s, verdict. Not for clinical use.",
        [o, codes, io] {
          // The lead code is copied here and not at registration, since it is known only after
          // parsing.
          o->leadz = codes->leadz;
          return run_qrs(*o, io.out, io.err);
        });
}

}  // namespace ecg::tool
