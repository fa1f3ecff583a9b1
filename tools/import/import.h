// The importer: cuts a WFDB or EDF recording into record-file records.
// Four leads (II, V1, V4, V6) are found by label or named by the caller,
// each is resampled to 125 Hz (resample.h), scaled to record units (50 per
// mV), rounded to nearest and saturated to 16 bits. Window k of 230 samples
// covers start + k x 1.84 s to start + (k + 1) x 1.84 s; a partial last
// window is dropped. Windows are converted and written a block at a time,
// so memory stays flat whatever the length. The output is written to a
// temporary file beside it and renamed, so a failed import leaves no
// partial file; the temporary file also goes on SIGINT and SIGTERM.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"
#include "tools/import/metadata.h"
#include "tools/import/source.h"
#include "tools/import/text.h"

namespace platform {
class AtomicFile;
}
namespace ecg::truth {
struct FileId;
}

namespace ecg::import {

inline constexpr double window_s = samples_per_lead * seconds_per_sample;  // 1.84 s
inline constexpr double units_per_mv = 50;
static_assert(units_per_mv * mv_per_unit == 1.0);
// The output size refused unless raised with --max-size: the largest record
// file the readers take (about 2 days of recording, far more than a class
// looks at, small enough to notice a wrong choice of input).
inline constexpr int64_t default_max_bytes = static_cast<int64_t>(max_record_file_bytes);
// Windows converted and written in one go (about 8 minutes).
inline constexpr int64_t block_windows = 256;

struct Options {
  std::string input;
  std::string output;
  double start_s = 0;  // >= 0
  std::optional<int64_t> windows;  // >= 1; all complete windows when absent
  std::optional<std::string> name;
  std::array<std::optional<std::string>, lead_count> leads;  // --lead labels, by lead
  std::optional<int> age;  // 0..150
  std::optional<char> sex;  // 'M' or 'F'
  int64_t max_bytes = default_max_bytes;  // of the output file, >= 1
  int threads = 1;  // the leads of one recording converted at once, >= 1
  TextOptions text;  // for a text recording (.csv, .tsv)
  // A recording already read (a serial port's), taken in place of `input`,
  // which then only names it.
  std::shared_ptr<Source> source;
};

inline constexpr int no_signal = -1;
using LeadSignals = std::array<int, lead_count>;  // signal index per lead, or no_signal

// Picks the signal of each lead: the one labelled as the caller says (same
// text, any case), else the first whose label names the lead
// (lead_of_label) and is not taken. Every chosen signal must be in a
// voltage unit. `where` names the input in messages.
Result<LeadSignals> choose_leads(const std::vector<SignalInfo>& signals,
                                 const std::array<std::optional<std::string>, lead_count>& given,
                                 const std::string& where);

struct Imported {
  std::vector<ecg> records;  // import_recording only
  int64_t windows = 0;  // records made
  LeadSignals signals{};
  std::array<std::string, lead_count> labels;  // of the chosen signals
  std::vector<std::string> inputs;  // every file read
  std::string name;
  int age = 0;
  char sex = ' ';
};

// Reads and converts, handing each record to `each` in order as it is made
// (an error from `each` stops the import and is returned). `ready` is
// called once, before the first record, with everything but the records.
using RecordSink = std::function<std::optional<Error>(const ecg&)>;
Result<Imported> import_each(const Options& options, const std::function<std::optional<Error>(const Imported&)>& ready,
                             const RecordSink& each);

// The same for a recording already open (o.input and o.source unused).
Result<Imported> convert_source(Source& source, const Options& options,
                                const std::function<std::optional<Error>(const Imported&)>& ready,
                                const RecordSink& each);

// Reads and converts into memory; writes nothing.
Result<Imported> import_recording(const Options& options);

// Record units for a value in mV: rounded to nearest, saturated to 16 bits.
int16_t to_units(double mv);

// Imports one recording into options.output (guarding the inputs, the
// size limit, the temporary file); adds each record written to `written`
// and, before the first, the records to come to `planned`, when given.
// Prints nothing.
// With `partner`, the record file is not renamed into place here: the
// partner gets what was imported, the identity of the bytes written and the
// record file, writes its own file and commits the two as one
// (platform::commit_pair).
using Partner = std::function<std::optional<Error>(const Imported&, const truth::FileId&, platform::AtomicFile&)>;
Result<Imported> import_to_file(const Options& options, std::atomic<int64_t>* written = nullptr,
                                std::atomic<int64_t>* planned = nullptr, const Partner& partner = nullptr);

// The whole command: import, guard the inputs, write, and report one line on
// `out` or "ecg-tool: WHERE: what" on `err`. Returns the exit status (0, 1
// for usage errors, 2 for data and I/O errors). `partner`, when given, runs
// once the record file is written (an error from it is reported as the
// import's) and commits its file with the record file as above.
int run_import(const Options& options, std::ostream& out, std::ostream& err, const Partner& partner = nullptr);

}  // namespace ecg::import
