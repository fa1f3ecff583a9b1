// Truth files read: the beats of every record of a record file, as a
// generator made them or as annotators marked them, with the record file
// they belong to. tools/truth/truth.h writes them and lays out the format;
// this is the reader every part uses, the browser's Rhythm view included,
// so it throws nothing and keeps no document in memory: nlohmann-json's
// event (SAX) parser hands it a value at a time and its errors (it builds
// without exceptions), and each record goes to the caller as soon as it is
// complete.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ecg::truth {

inline constexpr int lead_count = 4;
inline constexpr const char* lead_names[lead_count] = {"II", "V1", "V4", "V6"};

struct Beat {
  double r_time_s = 0;
  std::optional<double> r_amplitude_mv, qrs_onset_s, qrs_end_s;
  std::string type = "N";
};

inline constexpr int format_version = 2;

struct RecordTruth {
  int64_t index = 0;
  double start_s = 0;
  bool annotated = true;  // false: past the end of the annotations
  std::array<bool, lead_count> has_lead{};  // a lead the truth speaks for
  std::array<std::vector<Beat>, lead_count> leads;
};

// The identity of a record file: its size and the 64-bit FNV-1a hash
// (Fowler, Noll and Vo) of its bytes.
struct FileId {
  uint64_t bytes = 0;
  uint64_t fnv1a64 = 0xcbf29ce484222325ull;
  void add(const void* data, std::size_t n);
  bool operator==(const FileId&) const = default;
};
// 16 lower-case hex digits.
std::string hex(uint64_t v);

// What a truth says beside its records.
struct Header {
  int format = 1;  // 1: a file from before "format"
  std::optional<double> mean_rate_bpm;
  std::optional<FileId> record_file;
};

// Takes each record as soon as it is read; may refuse one by returning
// false with `why` set.
using RecordSink = std::function<bool(RecordTruth&&, std::string& why)>;

// How a reading ended: a truth, text that is not JSON, a record that is
// none (or that the sink refused), or a document that is no truth (no
// "records" list, a bad member beside it).
enum class ReadEnd { truth, not_json, refused, not_truth };

// Reads a truth document from `in` or from `text`, which must hold nothing
// else (a NUL byte in it is no JSON). Anything but ReadEnd::truth comes with
// `why` ("not JSON (at byte 12)", "record 3: lead II: beat 2 has no
// r_time_s", "not a truth file (no \"records\" list)").
ReadEnd read_stream(std::istream& in, const RecordSink& on_record, Header& header, std::string& why);
ReadEnd read_text(std::string_view text, const RecordSink& on_record, Header& header, std::string& why);

}  // namespace ecg::truth
