// WFDB records: the header (.hea) and its signal files, read from the
// documented header format (PhysioNet's "header(5)" page) without the WFDB
// library. Single-segment records only.
//
// Header: comment lines start with '#'; blank lines are skipped. The record
// line is `name nsig [fs[/counter[(base)]] [nsamp [time [date]]]]`; then one
// line per signal:
//   file format[xspf][:skew][+offset] [gain[(baseline)][/units] [adcres
//   [adczero [initval [checksum [blocksize [description]]]]]]]
// Signals naming the same file share it frame by frame: each frame holds spf
// samples of each of them, in header order. Sample formats: 8 (8-bit first
// differences), 16, 61 (big-endian 16), 80 and 160 (offset binary), 212 (two
// 12-bit samples in three bytes), 24 and 32.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/import/source.h"

namespace ecg::import::wfdb {

struct SignalSpec {
  std::string file;
  int format = 0;
  int spf = 1;  // samples per frame
  int skew = 0;
  int64_t offset = 0;  // bytes before the first sample
  double gain = 200;  // adu per physical unit; 0 in the header means 200
  int baseline = 0;
  std::string units = "mV";
  int adcres = 0;
  int adczero = 0;
  int initval = 0;
  std::optional<int> checksum;  // 16-bit sum of all samples
  int blocksize = 0;
  std::string description;  // the label
  int line = 0;  // header line number, for messages
};

struct Header {
  std::string name;
  double frame_hz = 250;  // frames per second
  std::optional<int64_t> frames;  // absent (or 0 in the file): to the end of the files
  std::vector<SignalSpec> signals;
  std::vector<std::string> comments;  // after the record line, '#' and blanks removed
};

bool format_supported(int format);

// The adu value a format stores for a missing sample (none for format 8).
std::optional<int32_t> invalid_adu(int format);

// Parses header text; `where` names the header in messages, which name the
// line: "100.hea: line 2: ...".
Result<Header> parse_header(std::string_view text, const std::string& where);

// Physical value of an adu sample in the signal's units.
double physical(const SignalSpec& s, int32_t adu);

// A header with the folder its signal files lie in ("" for the current one).
class Record {
 public:
  Record(Header header, std::string folder, std::string where);
  const Header& header() const { return h_; }
  const std::string& where() const { return where_; }
  std::string path_of(int signal) const;

  // Frames the record holds for `signal`: the header's count, checked
  // against the size of the signal's file, or what the file holds.
  Result<int64_t> frames_of(int signal) const;

  // Adu values of samples first .. first+count-1 of `signal` (sample index
  // frame * spf + k), which must lie inside the record. Different signals
  // may be read at once from different threads.
  Result<std::vector<int32_t>> read_adu(int signal, int64_t first, int64_t count) const;

 private:
  struct Layout {
    std::vector<int> members;  // signals in the file, header order
    int64_t per_frame = 0;  // samples per frame of the whole file
    int64_t before = 0;  // samples of the file's frame before this signal's
  };
  Layout layout_of(int signal) const;
  Result<int64_t> samples_in_file(int signal) const;

  Header h_;
  std::string folder_;
  std::string where_;
  // Reading state, so that reading a signal in order costs its length once.
  struct Cursor {
    int64_t next = 0;  // stream sample the sums have reached
    std::vector<int32_t> acc;  // per member of the file
  };
  mutable std::map<int, Cursor> cursors_;  // by signal, format 8 only
  struct Bytes {
    std::string file;
    int64_t first = 0;
    std::vector<uint8_t> bytes;
  };
  mutable std::array<std::shared_ptr<const Bytes>, 4> cache_;
  mutable std::size_t next_cache_ = 0;
  // Signals are read from several threads, one thread per signal.
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

// Reads and parses the header at `path`; its signal files are looked for in
// the header's folder.
Result<Record> open_record(const std::string& path);

// The record as a Source: labels are the descriptions, rates fs x spf, the
// patient facts come from the comments, invalid samples read as NaN.
std::unique_ptr<Source> make_source(Record record);

}  // namespace ecg::import::wfdb
