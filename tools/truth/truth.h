// Truth files: for every record of a record file and every lead, the beats
// in it (R time and amplitude, QRS onset and end, beat type), with the
// settings that made them, the mean rate and the record file it belongs to.
// One JSON document, a record per line:
//
//   {"format":2,"source":{...},
//    "records":[
//     {"index":0,"record":1,"start_s":0,"annotated":true,"leads":{"II":[{"r_time_s":0.2345,
//       "r_amplitude_mv":1.213,"qrs_onset_s":0.1945,"qrs_end_s":0.2745,"type":"N"}, ...],"V1":[...], ...}},
//     ...],
//    "mean_rate_bpm":70.01,
//    "record_file":{"bytes":9405,"fnv1a64":"af63bd4c8601b7df"}}
//
// `record` numbers records from 1, as --record does. A record with
// "annotated":false lies past the end of what the source annotated: it has
// no beats to grade against. "record_file" is the size and 64-bit FNV-1a
// hash (Fowler, Noll and Vo) of the record file's bytes, so a truth is only
// graded against its own file. Files without "format" (version 1) have
// neither field and are still read.
//
// Times are seconds from the record's start, `start_s` is where the record
// starts in the signal it was cut from (read as index x 1.84 s when absent). A beat from annotations has no
// amplitude and no QRS onset or end. Types are WFDB annotation mnemonics
// (N normal, V ventricular, A atrial premature...). Written a record at a
// time, so a truth as long as a day never sits in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "lab/truth.h"
#include "text/json.h"

namespace ecg::truth {

// A truth file is read up to this size unless the caller allows more.
inline constexpr uint64_t default_max_bytes = uint64_t{1} << 30;

// The identity of the file at `path`, read in pieces; nothing with `why`
// set when it cannot be read.
std::optional<FileId> identify(const std::string& path, std::string& why);

// Writes the document to an open file: begin() with the "source" object as
// JSON text, each record in order, then finish() with the mean rate (null
// when not known) and the record file's identity. False once a write fails.
class Writer {
 public:
  explicit Writer(std::FILE* f) : f_(f) {}
  bool begin(const std::string& source_json);
  bool record(const RecordTruth& r);
  bool finish(std::optional<double> mean_rate_bpm, std::optional<FileId> record_file = std::nullopt);

 private:
  // What is written out so far goes to f_ as it is made.
  bool flush();

  std::FILE* f_;
  text::JsonWriter json_;
};

struct Truth {
  std::vector<RecordTruth> records;
  std::optional<double> mean_rate_bpm;
  int format = 1;
  std::optional<FileId> record_file;
};

// Reads a truth a record at a time (lab/truth.h), handing each to
// `on_record` as soon as it is parsed (its beats are then dropped), so
// memory stays flat however long the truth is; at most `max_bytes` are
// read. False with `why` set ("not JSON at byte 12", "record 3: lead II:
// beat 2 has no r_time_s", "is more than 1024 MiB") when it is not a
// truth; `on_record` may refuse a record by returning false with `why` set.
bool stream(std::istream& in, uint64_t max_bytes, const RecordSink& on_record, Header& header, std::string& why);

// The same for a file: a folder, a file too large or one that cannot be
// opened is named as such.
bool stream_file(const std::string& path, uint64_t max_bytes, const RecordSink& on_record, Header& header,
                 std::string& why);

// The whole truth in memory, for tests and small files.
std::optional<Truth> read(const std::string& path, std::string& why, uint64_t max_bytes = default_max_bytes);
std::optional<Truth> parse(const std::string& text, std::string& why);

// Mean rate (/min) from R times in seconds on one clock, in order: 60 over
// the mean interval; nothing for fewer than two beats.
std::optional<double> mean_rate(double first_s, double last_s, int64_t beats);

}  // namespace ecg::truth
