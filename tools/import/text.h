// Delimited text recordings: one column of samples per signal, as devices
// write them. A smartwatch's ECG export puts `key,value` lines above one
// sample a line ("Sample Rate,512 hertz", "Lead,Lead I", "Unit,µV",
// "Classification,Sinus Rhythm"); a research amplifier's CSV has a line of
// column names; a lab board prints one sample, or comma-separated samples,
// a line over serial. The same reader takes all three, line by line, so a
// file (`import`) and a port (`record`) are read by one code.
//
// Values become mV by the unit (uV, mV, V) or, for a board's ADC counts, by
// mV = (count - offset) x vref / 2^bits / gain x 1000, the offset being the
// recording's mean unless given. The person's name and birth date of an
// export are never read into anything.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/import/metadata.h"
#include "tools/import/source.h"

namespace ecg::import {

// What the command line says about a text recording; each part, when
// given, wins over the file's header.
struct TextOptions {
  std::optional<double> rate_hz;  // > 0
  std::optional<std::string> unit;  // uV, µV, mV, V or adc (any case)
  std::optional<std::string> column;  // 1-based number, or a column's name
  std::optional<int> lead;  // 0..3: the lead the column goes to
  std::optional<int> adc_bits;  // 1..32
  std::optional<double> vref_v;  // > 0
  std::optional<double> gain;  // > 0, the front end's voltage gain
  std::optional<double> offset;  // counts; the mean when absent
};

// True for a name that is a text recording's (.csv, .tsv).
bool is_text_recording(const std::string& path);

// Lines in, samples and header facts out.
class TextReader {
 public:
  // What a line that is not numbers does once samples have begun: stops
  // the reading (a file), or is skipped and counted (a serial port, whose
  // boards print banners and the odd broken line).
  enum class Strays { refuse, skip };
  explicit TextReader(Strays strays) : strays_(strays) {}

  // One line, without its line end (a trailing CR is dropped). An error
  // ("line N: ...") only with Strays::refuse.
  std::optional<Error> feed(std::string_view line);

  int64_t lines() const { return lines_; }
  int64_t skipped() const { return skipped_; }
  // Sample rows read so far (each with `width()` values).
  int64_t rows() const { return rows_; }
  std::size_t width() const { return columns_.size(); }
  // Keeps the first `n` rows only.
  void keep_rows(int64_t n);
  // Keeps the last `n` rows only (a board's latest seconds).
  void keep_last_rows(int64_t n);

  struct Header {
    std::optional<double> rate_hz;
    std::optional<std::string> unit;
    std::optional<std::string> lead;
    std::optional<std::string> classification;
  };
  const Header& header() const { return header_; }
  const std::vector<std::vector<double>>& columns() const { return columns_; }
  // The line each row came from (1-based).
  const std::vector<int64_t>& row_lines() const { return row_lines_; }
  // Column names from the line above the samples, when it has one per column
  // (a file's only: a port's lines above are banners).
  const std::vector<std::string>& names() const { return names_; }

 private:
  Strays strays_;
  int64_t lines_ = 0, skipped_ = 0, rows_ = 0;
  Header header_;
  std::vector<std::string> last_fields_;  // of the last header line
  std::vector<std::string> names_;
  std::vector<std::vector<double>> columns_;
  std::vector<int64_t> row_lines_;
  std::vector<double> row_;
};

// The numbers of a line split at commas, semicolons, tabs or spaces, into
// `into`; false when the line holds anything else (or nothing).
bool parse_samples(std::string_view line, std::vector<double>& into);

// The factor from one value of the recording to mV and the offset taken off
// first (0 but for ADC counts), from the options and the header's unit.
// `mean` is asked for only when an ADC offset is not given.
struct Scale {
  double offset = 0;
  double mv_per_value = 1;
};
Result<Scale> text_scale(const TextOptions& o, const std::optional<std::string>& header_unit, double mean);
// The same checks on the options alone, before any line is read: the unit is
// known, ADC counts have their bits, vref and gain, and these only with adc.
std::optional<Error> check_text_options(const TextOptions& o);

// The recording read so far as a source of one signal per chosen column, in
// mV. `where` names it in messages. Checks the rate, the unit, the column,
// that there are samples and that none is beyond what a record holds.
Result<std::unique_ptr<Source>> text_source(const TextReader& reader, const TextOptions& o, const std::string& where);
// Reads a text recording file whole.
Result<std::unique_ptr<Source>> open_text(const std::string& path, const TextOptions& o);
// True for a source made by text_source.
bool is_text_source(const Source& source);

// Where the signals of a text source go: the one column to --lead, else by
// their names as choose_leads finds them (`given`), else a single column to
// lead II, the program's first lead.
Result<std::array<int, lead_count>> text_leads(const Source& source, const TextOptions& o,
                                               const std::array<std::optional<std::string>, lead_count>& given);

}  // namespace ecg::import
