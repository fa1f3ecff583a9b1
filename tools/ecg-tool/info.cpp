// `ecg-tool info`: what a record file holds, record by record, by the same
// reading rule as the program (complete records in order, a short tail
// ignored). A file whose records do not look like records (another kind of
// file read as one) is refused unless forced.
#include <cstdio>
#include <string>
#include <ostream>
#include <vector>

#include "state/state.h"
#include "records/codes.h"
#include "records/record.h"
#include "tools/ecg-tool/commands.h"
#include "tools/ecg-tool/subcommand.h"

namespace ecg::tool {

namespace {

// A printable ASCII byte is given as itself and any other as a four-character hex escape, so a
// control byte stored in a record cannot break the table's lines: 'M' stays M, while byte 0
// becomes \x00 and just fills the %-4s column.
std::string sex_text(char sex) {
  // The cast keeps a byte of 0x80 or more from being negative where char is signed, which would
  // make %02x print more than two digits.
  const auto c = static_cast<unsigned char>(sex);
  if (c >= 0x20 && c < 0x7f) return std::string(1, sex);
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", c);
  return buf;
}

}  // namespace

// The file is checked first, and a refusal returns before anything is listed. All records are then
// read into memory and only afterwards printed, so a file that cannot be opened leaves `out`
// untouched.
int run_info(const InfoOptions& o, std::ostream& out, std::ostream& err) {
  if (int status = check_record_file(o.file, err, o.force ? OddRecords::read : OddRecords::refuse)) return status;
  std::vector<ecg> records;
  const ReadResult read = read_records(o.file, [&](const ecg& r, const RecordBytes&) { records.push_back(r); });
  if (!read.opened) return fail(err, exit_data, o.file, "cannot open for reading");

  if (o.format == Format::json) {
    text::JsonWriter w;
    w.begin_object().key("records").begin_array();
    for (std::size_t k = 0; k < records.size(); ++k) {
      const ecg& r = records[k];
      // Both numberings are written: the first record has index 0 and record 1, and only the
      // second matches the text table's first column.
      w.newline().begin_object().key("index").value(k).key("record").value(k + 1).key("name").value(r.name());
      w.key("age").value(r.age).key("sex").value(std::string(1, r.sex)).key("l2_no").value(r.l2.count);
      w.key("v1_no").value(r.v1.count).key("v4_no").value(r.v4.count).key("v6_no").value(r.v6.count).end_object();
    }
    w.newline().end_array().key("tail_bytes").value(read.tail_bytes).end_object().end_line();
    out << w.str();
    return exit_ok;
  }

  char line[160];
  std::snprintf(line, sizeof line, "%6s %-29s %6s %-4s %6s %6s %6s %6s\n", "record", "name", "age", "sex", "l2_no",
                "v1_no", "v4_no", "v6_no");
  out << line;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const ecg& r = records[k];
    // The name goes through text_safe here because it lands in a fixed-width line; the counts are
    // printed as stored, with no range check at this point.
    std::snprintf(line, sizeof line, "%6zu %-29s %6d %-4s %6d %6d %6d %6d\n", k + 1, text_safe(r.name()).c_str(), r.age,
                  sex_text(r.sex).c_str(), r.l2.count, r.v1.count, r.v4.count, r.v6.count);
    out << line;
  }
  // The text form mentions the tail only when there is one, whereas the JSON form gives tail_bytes
  // even when it is 0.
  if (read.tail_bytes > 0) out << "ignored tail: " << read.tail_bytes << " bytes\n";
  return exit_ok;
}

void add_info(CLI::App& app, const Streams& io) {
  // The options are shared with the callback below, since it runs after this function has returned
  // and must see the values parsed into them.
  auto o = std::make_shared<InfoOptions>();
  Subcommand s(app, io, "info", "List the complete records of a record file");
  s.file(o->file, "record file (1881-byte records)").format(o->format, {Format::text, Format::json});
  s.force(o->force, "list a file even when it does not look like a record file");
  s.run("One row per complete record: its number counted from 1 (as --record K counts), name, age, sex and the four sample counts as stored; then the "
        "size of an incomplete tail, which every reader ignores. JSON is one document: "
        "{\"records\":[...],\"tail_bytes\":N}, each record with its index from 0 and its record number from 1. A file whose names are not text or whose counts lie outside "
        "0..230 (another kind of file) is refused with status 2 unless --force is given.",
        [o, io] { return run_info(*o, io.out, io.err); });
}

}  // namespace ecg::tool
