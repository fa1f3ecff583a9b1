// Record files with known truth: the model (model.h) run at 1000 Hz from a
// preset's rhythm and shapes, brought to the record's 125 samples/s by the
// importer's converter (tools/import/resample.h), cut into consecutive
// 230-sample records as the importer cuts a recording, and the truth of
// every beat read off the model as it runs. Records and truth are made in
// order and handed on as they are made, so memory stays flat at any length.
// A teaching aid: not for clinical use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "records/record.h"
#include "tools/synth/presets.h"
#include "tools/truth/truth.h"

namespace ecg::synth {

inline constexpr int64_t max_records = max_records_in_file;  // about 51 hours, what every reader takes
inline constexpr double min_rate_bpm = 20, max_rate_bpm = 250;
inline constexpr double max_rate_sd_bpm = 40;

struct Settings {
  const Preset* preset = nullptr;
  double rate_bpm = 70;
  double rate_sd_bpm = 1;
  double qrs_width_s = 0.08;
  int64_t records = 5;
  uint64_t seed = 1;
  std::string name;
  int age = 0;
  char sex = 'M';
};

// The preset's settings with its defaults.
Settings defaults(const Preset& p);

// The settings as the "source" object of the truth file.
std::string settings_json(const Settings& s);

// Makes the records in order; `each` gets every record with its truth and
// may stop the run by returning false (with `why` set). Returns the mean
// rate of the beats made (/min), or nothing with `why` set. `held_beats`,
// when given, is set to the beats whose interval the rhythm's bounds
// changed (rhythm.h), `beats` to the beats made.
using RecordSink = std::function<bool(const ecg& record, const truth::RecordTruth& truth, std::string& why)>;
std::optional<double> generate(const Settings& s, const RecordSink& each, std::string& why,
                               int64_t* held_beats = nullptr, int64_t* beats = nullptr);

}  // namespace ecg::synth
