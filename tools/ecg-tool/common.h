// Shared pieces of the ecg-tool subcommands: the settings codes from the
// command line, the record-file checks the tool adds to the program's silent
// reading rule, a temporary working folder, and the text forms of names and
// numbers in each output format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "lab/export.h"
#include "records/codes.h"
#include "records/record.h"
#include "text/json.h"
#include "text/number.h"
#include "tools/base/tool.h"

namespace ecg::tool {

// The most complete records a record file may hold (records/record.h);
// `--record` goes up to it.
inline constexpr long long max_records = max_records_in_file;

using lab::Format;
const char* format_name(Format f);
// "text, csv or json", for messages.
std::string format_list(std::initializer_list<Format> allowed);

// What --record must be for `file`: "a whole number from 1 to 3 (FILE
// holds 3 complete records)", or "a whole number, 1 or more" when the file
// holds none or cannot be measured.
std::string record_choice(const std::string& file);

// A settings code as the program's prompts store it: any 16-bit value.
std::optional<int16_t> parse_code(std::string_view s);

// The settings codes are records/codes.h's Codes.
// A --lead value: a lead name (II, V1, V4, V6, any case) as its code 1..4,
// or a code as parse_code reads it.
std::optional<int16_t> parse_lead(std::string_view s);

// Which codes the command line gave.
struct GivenCodes {
  bool lead = false, noise = false, filter = false;
};
// Remarks on `err` on each given code that the program reads otherwise than its
// number says ("lead 9 is read as V6").
void remark_codes(const Codes& c, const GivenCodes& given, std::ostream& err);

// Whether records that do not look like records (record_oddity) are read
// all the same: only on --force.
enum class OddRecords { refuse, read };

// Checks that `path` names a record file the tool can work on: a regular,
// readable file of at most max_record_file_bytes that holds at least one
// complete record and, unless `odd` is read, whose every record looks like
// one (so that an EDF file or a PhysioNet signal file is not read as
// records). Prints the problem and returns exit_data if not.
int check_record_file(const std::string& path, std::ostream& err, OddRecords odd = OddRecords::refuse);

// Changes the current directory for its lifetime and restores it after.
class ScopedCwd {
 public:
  ScopedCwd() = default;
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  // False (with `why` set) when `dir` cannot be entered.
  bool enter(const std::string& dir, std::string& why);
  void leave();  // back to where the first enter() started

 private:
  std::string old_;
};

// A fresh folder under the system's temporary folder holding a copy of a
// record file as default.dat, the current directory while the object lives;
// removed afterwards, also when SIGINT or SIGTERM ends the program
// (platform/temp_files.h). The program's readers only ever open default.dat.
class WorkingCopy {
 public:
  WorkingCopy() = default;
  ~WorkingCopy();
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  // The whole file, or with `record` K >= 1 only its K-th complete record
  // (counted from 1), as if the file held that record alone. Prints the
  // problem and returns exit_data on failure (no record K included), else
  // exit_ok.
  int make(const std::string& record_file, std::ostream& err, long long record = 0);

 private:
  std::string dir_;
  int slot_ = -1;
  ScopedCwd cwd_;
};

// `path` made absolute against the current directory (unchanged if empty).
std::string absolute_path(const std::string& path);

// The bytes of the regular file `path`, at most `max_bytes` of them;
// nothing, with `why` set ("does not exist", "is larger than N bytes"...),
// when it cannot be read whole.
std::optional<std::string> read_whole(const std::string& path, std::size_t max_bytes, std::string& why);

// Writes `text` to `path` (relative to the current directory) whole or not
// at all. On failure says so on `err` and returns exit_data; else exit_ok.
int write_whole(const std::string& path, const std::string& text, std::ostream& err);

// The clock of a run made of several runs: `seed` when given, else the time
// now, read once so that every part of the run has the same.
uint32_t one_clock(const std::optional<uint32_t>& seed);

// Names and other byte strings from records, for each format. Text and CSV
// show printable ASCII and '?' for any other byte (text_safe); JSON keeps
// them by text/json.h's one rule.
std::string csv_field(std::string_view bytes);
// What people typed (names, answers) for a CSV cell: well-formed UTF-8 kept
// as it is, line breaks inside the quotes; other bytes as csv_field.
std::string csv_text(std::string_view utf8);
using text::json_string;

// A single-precision value with %.9g, which round-trips; "nan", "inf",
// "-inf" for the others (null in JSON).
std::string float9(float v, Format f);
using text::fixed;
using text::shortest;

}  // namespace ecg::tool
