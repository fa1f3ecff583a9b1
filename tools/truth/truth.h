// Truth files: for every record of a record file and every lead, the beats
// in it (R time and amplitude, QRS onset and end, beat type), with the
// settings that made them and the mean rate. One JSON document, a record
// per line:
//
//   {"source":{...},
//    "records":[
//     {"index":0,"start_s":0,"leads":{"II":[{"r_time_s":0.2345,"r_amplitude_mv":1.213,
//       "qrs_onset_s":0.1945,"qrs_end_s":0.2745,"type":"N"}, ...],"V1":[...], ...}},
//     ...],
//    "mean_rate_bpm":70.01}
//
// Times are seconds from the record's start, `start_s` is where the record
// starts in the signal it was cut from (read as index x 1.84 s when absent). A beat from annotations has no
// amplitude and no QRS onset or end. Types are WFDB annotation mnemonics
// (N normal, V ventricular, A atrial premature...). Written a record at a
// time, so a truth as long as a day never sits in memory.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ecg::truth {

inline constexpr int lead_count = 4;
inline constexpr const char* lead_names[lead_count] = {"II", "V1", "V4", "V6"};

struct Beat {
  double r_time_s = 0;
  std::optional<double> r_amplitude_mv, qrs_onset_s, qrs_end_s;
  std::string type = "N";
};

struct RecordTruth {
  int64_t index = 0;
  double start_s = 0;
  std::array<bool, lead_count> has_lead{};  // a lead the truth speaks for
  std::array<std::vector<Beat>, lead_count> leads;
};

// Writes the document to an open file: begin() with the "source" object as
// JSON text, each record in order, then finish() with the mean rate (null
// when not known). False once a write fails.
class Writer {
 public:
  explicit Writer(std::FILE* f) : f_(f) {}
  bool begin(const std::string& source_json);
  bool record(const RecordTruth& r);
  bool finish(std::optional<double> mean_rate_bpm);

 private:
  std::FILE* f_;
  int64_t written_ = 0;
};

struct Truth {
  std::vector<RecordTruth> records;
  std::optional<double> mean_rate_bpm;
};

// Reads a truth file; nothing with `why` set ("not JSON: ...", "record 3:
// lead II: beat 2 has no r_time_s") when it is not one.
std::optional<Truth> read(const std::string& path, std::string& why);
std::optional<Truth> parse(const std::string& text, std::string& why);

// Mean rate (/min) from R times in seconds on one clock, in order: 60 over
// the mean interval; nothing for fewer than two beats.
std::optional<double> mean_rate(double first_s, double last_s, int64_t beats);

}  // namespace ecg::truth
