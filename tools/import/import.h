// The importer: cuts a WFDB or EDF recording into record-file records.
// Four leads (II, V1, V4, V6) are found by label or named by the caller,
// each is resampled to 125 Hz (resample.h), scaled to record units (50 per
// mV), rounded to nearest and saturated to 16 bits. Window k of 230 samples
// covers start + k x 1.84 s to start + (k + 1) x 1.84 s; a partial last
// window is dropped. The output is written to a temporary file beside it
// and renamed, so a failed import leaves no partial file.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"
#include "tools/import/metadata.h"
#include "tools/import/source.h"

namespace ecg::import {

inline constexpr const char* program_name = "ecg-tool";
inline constexpr double window_s = samples_per_lead * seconds_per_sample;  // 1.84 s
inline constexpr double units_per_mv = 50;
static_assert(units_per_mv * mv_per_unit == 1.0);
// More records than a class can look at; about 10 hours, 38 MB.
inline constexpr int64_t max_windows = 20000;
// Windows resampled in one go (about 8 minutes).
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
  std::vector<ecg> records;
  LeadSignals signals{};
  std::array<std::string, lead_count> labels;  // of the chosen signals
  std::vector<std::string> inputs;  // every file read
  std::string name;
  int age = 0;
  char sex = ' ';
};

// Reads and converts; writes nothing.
Result<Imported> import_recording(const Options& options);

// Record units for a value in mV: rounded to nearest, saturated to 16 bits.
int16_t to_units(double mv);

// Writes the records to `path` through a temporary file in its folder and a
// rename; on failure removes the temporary file and leaves `path` as it was.
std::optional<Error> write_atomically(const std::string& path, const std::vector<ecg>& records);

// The whole command: import, guard the inputs, write, and report one line on
// `out` or "ecg-tool: WHERE: what" on `err`. Returns the exit status (0, 1
// for usage errors, 2 for data and I/O errors).
int run_import(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace ecg::import
