// The record file: a plain sequence of 1881-byte ECG records, no header.
// Each record holds a diagnosis name, age, sex and four leads (II, V1, V4, V6)
// of a count and 230 samples. Integers are 16-bit little-endian and most lie
// at odd offsets, so records are decoded and encoded byte by byte, never by
// casting a packed struct. One sample unit is 0.02 mV; samples are 0.008 s
// apart.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

namespace ecg {

inline constexpr std::size_t record_size = 1881;
// The largest record file any part writes or reads: 100000 records, about
// 51 hours (two days of four leads), 188100000 bytes. One limit, so that
// every file synth or import makes can be read, scored and drawn.
inline constexpr long long max_records_in_file = 100000;
inline constexpr unsigned long long max_record_file_bytes = max_records_in_file * record_size;
inline constexpr std::size_t name_size = 30;
inline constexpr int samples_per_lead = 230;
inline constexpr double mv_per_unit = 0.02;
inline constexpr double seconds_per_sample = 0.008;

using RecordBytes = std::array<uint8_t, record_size>;

struct Lead {
  int16_t count = 0;  // as stored; may lie outside 0..230
  std::array<int16_t, samples_per_lead> samples{};
};

// Record `ecg`. `dis_name` keeps all 30 stored bytes; name() gives the text.
struct ecg {
  std::array<char, name_size> dis_name{};
  int16_t age = 0;
  char sex = 0;
  Lead l2, v1, v4, v6;

  // Text up to the first zero byte; a name with none is read as its first 29
  // characters.
  std::string name() const;
  void set_name(const std::string& text);  // cut to 29 characters
};

// Field offsets of the layout.
inline constexpr std::size_t offset_age = 30;
inline constexpr std::size_t offset_sex = 32;
inline constexpr std::size_t offset_lead[4] = {33, 495, 957, 1419};

ecg decode(std::span<const uint8_t, record_size> bytes);
RecordBytes encode(const ecg& record);

// The lead a lead code selects: 1 II, 2 V1, 3 V4, 4 V6, any other value V6,
// as the program reads its lead code. Codes 1..4 are also the record order.
constexpr int lead_order(int code) { return code >= 1 && code <= 4 ? code - 1 : 3; }  // 0..3
const Lead& lead(const ecg& record, int code);
Lead& lead(ecg& record, int code);

// What makes a record look like another kind of file read as records (an
// EDF header, a PhysioNet signal file): a name with control bytes, or a lead
// count outside 0..230, as "the V1 count -5 is outside 0..230". Empty when
// the record looks like one.
std::string record_oddity(const ecg& record);

// The oddities of a file's records counted as they are read: text() is ""
// when every record looks like one, else "record 2: the II count 300 is
// outside 0..230; 1 of 3 records look wrong" (the first odd record named).
struct RecordOddities {
  std::size_t records = 0, odd = 0;
  std::string first;
  void add(const ecg& record);
  std::string text() const;
};

// The same for a file's bytes in hand (a short tail ignored, as reading
// ignores it).
RecordOddities record_oddities(std::span<const uint8_t> bytes);

// Copies samples 1..229 of the selected lead into `leads` (element 0 is never
// loaded) and the lead's count into `tolead`, bounded to 230.
void load_lead(const ecg& record, int16_t leadz);

// Reads `path` by the reading rule: every complete record in order, a short
// tail ignored, a missing file read as none. Calls `each` per complete
// record, with the raw bytes too. Returns the number of complete records.
struct ReadResult {
  std::size_t records = 0;
  std::size_t tail_bytes = 0;  // size of an ignored incomplete tail
  bool opened = false;
};
ReadResult read_records(const std::string& path,
                        const std::function<void(const ecg&, const RecordBytes&)>& each);

inline constexpr const char* working_file = "default.dat";

}  // namespace ecg
