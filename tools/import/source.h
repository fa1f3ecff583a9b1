// What the importer needs from a recording, whatever its file format: the
// signals with their labels, units and rates, physical values of a range of
// samples, and what the file says about the patient. WFDB (wfdb.h) and EDF
// (edf.h) recordings implement it. Errors are returned, never thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tools/base/tool.h"

namespace ecg::import {

// What the importer takes from the tool's shared header, by its short name.
using tool::exit_data;
using tool::exit_usage;
using tool::lower;
using tool::parse_number;
using tool::parse_whole;
using tool::printable;
using tool::Streams;
using tool::trim;
using tool::usable_processors;
using tool::words;

// `message` is "WHERE: what is wrong" without the program name.
struct Error {
  int exit_code = exit_data;
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : v_(std::move(error)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

inline Error data_error(const std::string& where, const std::string& what) {
  return {exit_data, where + ": " + what};
}

struct SignalInfo {
  std::string label;  // trimmed; may be empty
  std::string units;  // as written: "mV", "uV", "NU"...
  double rate_hz = 0;
};

// What a header says about the patient; each part only when it says it.
struct PatientInfo {
  std::optional<std::string> name;  // diagnosis, not cut to fit
  std::optional<int> age;
  std::optional<char> sex;  // 'M' or 'F'
};

class Source {
 public:
  virtual ~Source() = default;
  // The name used in messages (the input path as given).
  virtual const std::string& where() const = 0;
  virtual const std::vector<SignalInfo>& signals() const = 0;
  virtual const PatientInfo& patient() const = 0;
  // Samples of the signal in the recording; checks that its file is there
  // and holds them.
  virtual Result<int64_t> length_of(int signal) const = 0;
  // Physical values, in the signal's units, of samples first .. first+count-1
  // of the signal, a range inside 0..length_of. A sample the file marks as
  // invalid is NaN. Different signals may be read at once from different
  // threads: the leads of one recording share one reader.
  virtual Result<std::vector<double>> read(int signal, int64_t first, int64_t count) = 0;
  // Every file the signal's samples come from (for the overwrite guard).
  virtual std::vector<std::string> files_of(int signal) const = 0;
};

// Opens a WFDB header (.hea, or a record name with a .hea beside it) or an
// EDF/EDF+/BDF file (.edf, .bdf).
Result<std::unique_ptr<Source>> open_source(const std::string& path);

// Every file the recording at `path` is read from, as open_source would
// find them: the path itself and, for a WFDB header that parses, the
// header and each signal file it names (there or not). Reads nothing but a
// header.
std::vector<std::string> recording_files(const std::string& path);

// Millivolts per physical unit for a voltage unit (mV, uV, µV, V, nV, any
// case); nothing for anything else.
std::optional<double> mv_per_physical_unit(const std::string& units);

}  // namespace ecg::import
