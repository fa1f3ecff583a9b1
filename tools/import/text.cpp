/*
 * Turns delimited text lines into an in-memory recording in mV. TextReader::feed takes one line at
 * a time and sorts it into a sample row, a header fact or a stray; text_source then combines the
 * collected columns with the options, picks and labels columns, scales the values and hands them
 * to a TextSource. A file goes through open_text, while a live port feeds its own reader and calls
 * text_source when it wants a result. text_leads comes last and maps the finished signals to
 * leads. Options are checked before any header value is used, and they win over the header.
 */
#include "tools/import/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "tools/import/import.h"

namespace fs = std::filesystem;

namespace ecg::import {

namespace {

// Stream formatting keeps six significant digits and drops trailing zeros, so 512 reads "512" in a
// message where std::to_string would give "512.000000".
std::string number(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// The fields of a header line: split at commas, semicolons or tabs outside
// double quotes, each trimmed and unquoted.
std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      // Quotes toggle the state and are not copied, so `"a, b";c` gives the two fields `a, b` and
      // `c`.
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ';' || c == '\t')) {
      out.emplace_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last field has no separator after it, so it is added here. Empty fields at the end are
  // then dropped, but those in the middle stay, because a field's position is its column number.
  out.emplace_back(trim(cur));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// A header key as letters only, in lower case: "Sample Rate (Hz)" is
// "sampleratehz".
std::string key_of(std::string_view field) {
  // The casts to unsigned char matter: bytes of UTF-8 text can be negative as char, which the
  // ctype functions do not accept.
  std::string k;
  for (char c : field)
    if (std::isalpha(static_cast<unsigned char>(c))) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

// `none` and `ignored` both store nothing, but differ in feed: a line with key `none` may turn out
// to be the column names, one with key `ignored` may not.
enum class Key { none, rate, unit, lead, classification, ignored };

// Expects the output of key_of and compares whole keys, so "Lead" is a header key while "Lead II"
// (leadii) is not and can still be a column name.
Key known_key(const std::string& k) {
  static const char* const rate[] = {"samplerate", "sampleratehz", "samplingrate", "samplingratehz", "samplingfrequency",
                                     "samplingfrequencyhz", "rate", "fs", "frequency", "hz"};
  for (const char* r : rate)
    if (k == r) return Key::rate;
  if (k == "unit" || k == "units") return Key::unit;
  if (k == "lead" || k == "leads") return Key::lead;
  if (k == "classification" || k == "diagnosis" || k == "rhythm") return Key::classification;
  // Known to exports, left alone: the person is never stored.
  static const char* const skip[] = {"name", "dateofbirth", "birthdate", "recordeddate", "date", "symptoms",
                                     "softwareversion", "device", "patient", "id"};
  for (const char* s : skip)
    if (k == s) return Key::ignored;
  return Key::none;
}

// Holds its own copy of the converted samples, so it does not depend on the TextReader it was made
// from. Nothing changes after construction, which lets several threads read different signals at
// once. Signal numbers index the vectors unchecked and must be within signals().
class TextSource final : public Source {
 public:
  TextSource(std::string where, std::vector<SignalInfo> signals, std::vector<std::vector<double>> mv, PatientInfo p)
      : where_(std::move(where)), signals_(std::move(signals)), mv_(std::move(mv)), patient_(std::move(p)) {}
  const std::string& where() const override { return where_; }
  const std::vector<SignalInfo>& signals() const override { return signals_; }
  const PatientInfo& patient() const override { return patient_; }
  Result<int64_t> length_of(int signal) const override {
    return static_cast<int64_t>(mv_[static_cast<std::size_t>(signal)].size());
  }
  Result<std::vector<double>> read(int signal, int64_t first, int64_t count) override {
    const auto& v = mv_[static_cast<std::size_t>(signal)];
    // The range may end exactly at the end: of 100 samples, first 90 with count 10 is accepted and
    // count 11 is refused. A count of 0 gives an empty vector.
    if (first < 0 || count < 0 || first + count > static_cast<int64_t>(v.size()))
      return data_error(where_, "samples " + std::to_string(first) + ".." + std::to_string(first + count) +
                                    " are beyond the recording");
    return std::vector<double>(v.begin() + first, v.begin() + first + count);
  }
  std::vector<std::string> files_of(int) const override { return {where_}; }

 private:
  std::string where_;
  std::vector<SignalInfo> signals_;
  std::vector<std::vector<double>> mv_;
  PatientInfo patient_;
};

}  // namespace

// Judges by the name alone, in any case, and does not touch the file.
bool is_text_recording(const std::string& path) {
  const std::string ext = lower(fs::path(path).extension().string());
  return ext == ".csv" || ext == ".tsv";
}

// One bad word refuses the whole line, and `into` may then hold the numbers before it. Commas
// always separate, so "1,5" is the two values 1 and 5, not one and a half.
bool parse_samples(std::string_view line, std::vector<double>& into) {
  into.clear();
  for (std::string_view w : words(line, ",;\t ")) {
    double v = 0;
    if (!parse_number(w, v)) return false;
    into.push_back(v);
  }
  return !into.empty();
}

std::optional<Error> TextReader::feed(std::string_view line) {
  // Counted before any return, so blank and skipped lines are included and the numbers in messages
  // match the file.
  ++lines_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Exports from some systems open with a UTF-8 byte-order mark.
  if (lines_ == 1 && line.substr(0, 3) == "\xef\xbb\xbf") line.remove_prefix(3);
  // Blank lines are allowed anywhere, even between samples, and do not count as skipped.
  if (trim(line).empty()) return std::nullopt;
  if (parse_samples(line, row_)) {
    // The first row of numbers fixes the width that later rows must have. It is also the moment to
    // take the names, since last_fields_ still holds the last header line; names are used only if
    // there is exactly one per column.
    if (rows_ == 0) {
      columns_.assign(row_.size(), {});
      // A port's stray lines are banners, not names.
      if (strays_ == Strays::refuse && last_fields_.size() == row_.size()) names_ = last_fields_;
    }
    if (row_.size() != columns_.size()) {
      if (strays_ == Strays::skip) {
        ++skipped_;
        return std::nullopt;
      }
      return Error{exit_data, "line " + std::to_string(lines_) + ": " + std::to_string(row_.size()) +
                                  " values, the samples above have " + std::to_string(columns_.size())};
    }
    for (std::size_t c = 0; c < row_.size(); ++c) columns_[c].push_back(row_[c]);
    // Kept in step with the columns, so that text_source can name the line of a value it refuses.
    row_lines_.push_back(lines_);
    ++rows_;
    return std::nullopt;
  }
  // Header lines count only above the samples; after the first row, a line that is not numbers is
  // a stray.
  if (rows_ > 0) {
    if (strays_ == Strays::skip) {
      ++skipped_;
      return std::nullopt;
    }
    return Error{exit_data, "line " + std::to_string(lines_) + ": '" + printable(trim(line)) + "' is not a number"};
  }
  // Above the samples: a `key,value` line or the column names.
  std::vector<std::string> f = fields_of(line);
  // A line of separators alone, such as ",,", leaves no fields, so f[0] must not be read then.
  const Key key = f.empty() ? Key::none : known_key(key_of(f[0]));
  const std::string value = f.size() > 1 ? f[1] : std::string();
  switch (key) {
    case Key::rate: {
      double v = 0;
      const auto w = words(value);
      // Just the first word is parsed, so "512 hertz" gives 512. Text that is no number leaves the
      // rate as it was; whether the rate is above 0 is checked in text_source.
      if (!w.empty() && parse_number(w[0], v)) header_.rate_hz = v;
      break;
    }
    case Key::unit:
      if (!value.empty()) header_.unit = value;
      break;
    case Key::lead:
      if (!value.empty()) header_.lead = value;
      break;
    case Key::classification:
      if (!value.empty()) header_.classification = value;
      break;
    case Key::ignored:
    case Key::none:
      break;
  }
  // Cleared after a recognised key, so that a line like "Unit,mV" right above two columns of
  // samples is not taken for their names.
  last_fields_ = key == Key::none ? f : std::vector<std::string>{};
  // With Strays::skip, a header line counts as skipped even when its value was stored.
  if (strays_ == Strays::skip) ++skipped_;
  return std::nullopt;
}

// Columns and row_lines_ are cut together, since they share one row index. The line and skip
// counts stay, as they describe what was fed.
void TextReader::keep_rows(int64_t n) {
  if (n >= rows_) return;
  for (auto& c : columns_) c.resize(static_cast<std::size_t>(n));
  row_lines_.resize(static_cast<std::size_t>(n));
  rows_ = n;
}

// With 1000 rows and n = 920, the oldest 80 are erased. A negative n acts as 0 and drops every
// row; the next sample row then sets the width anew.
void TextReader::keep_last_rows(int64_t n) {
  if (n >= rows_) return;
  const auto drop = static_cast<std::ptrdiff_t>(rows_ - std::max<int64_t>(n, 0));
  for (auto& c : columns_) c.erase(c.begin(), c.begin() + drop);
  row_lines_.erase(row_lines_.begin(), row_lines_.begin() + drop);
  rows_ -= drop;
}

std::optional<Error> check_text_options(const TextOptions& o) {
  // Written as !(x > 0) rather than x <= 0 so that NaN is refused too; the same goes for vref and
  // gain below.
  if (o.rate_hz && !(*o.rate_hz > 0))
    return Error{exit_usage, "--rate '" + number(*o.rate_hz) + "': must be a number of Hz, more than 0"};
  // "adc" is set apart before the unit check, because it has no fixed factor to mV and needs the
  // board's figures instead.
  const bool adc = o.unit && lower(*o.unit) == "adc";
  if (o.unit && !adc && !mv_per_physical_unit(*o.unit))
    return Error{exit_usage, "--unit '" + printable(*o.unit) + "': must be uV, mV, V or adc"};
  if (!adc && (o.adc_bits || o.vref_v || o.gain || o.offset))
    return Error{exit_usage, "--adc-bits, --vref, --gain and --offset go with --unit adc"};
  // The offset is not demanded here, because text_scale falls back on the mean.
  if (adc && !(o.adc_bits && o.vref_v && o.gain))
    return Error{exit_usage, "--unit adc: give --adc-bits B --vref V --gain G (a typical AD8232 board on a 10-bit "
                             "microcontroller at 5 V: --adc-bits 10 --vref 5 --gain 1100)"};
  if (o.adc_bits && (*o.adc_bits < 1 || *o.adc_bits > 32))
    return Error{exit_usage, "--adc-bits '" + std::to_string(*o.adc_bits) + "': must be a whole number 1 to 32"};
  if (o.vref_v && !(*o.vref_v > 0)) return Error{exit_usage, "--vref: must be a number of volts, more than 0"};
  if (o.gain && !(*o.gain > 0)) return Error{exit_usage, "--gain: must be a number, more than 0"};
  return std::nullopt;
}

Result<Scale> text_scale(const TextOptions& o, const std::optional<std::string>& header_unit, double mean) {
  if (auto e = check_text_options(o)) return *e;
  const std::optional<std::string> unit = o.unit ? o.unit : header_unit;
  if (!unit) return Error{exit_usage, "no unit in the file; give --unit uV|mV|V|adc"};
  if (lower(*unit) == "adc") {
    Scale s;
    // Taking off the mean centres the trace on 0 mV, which removes the constant bias of a board's
    // output.
    s.offset = o.offset.value_or(mean);
    // Volts to mV, divided by the number of ADC steps, then by the gain. For 10 bits, 5 V and gain
    // 1100: 5000 / 1024 / 1100 is about 0.00444 mV a count, so a count 88 above the offset is
    // about 0.39 mV.
    s.mv_per_value = *o.vref_v * 1000 / std::ldexp(1.0, *o.adc_bits) / *o.gain;
    return s;
  }
  auto mv = mv_per_physical_unit(*unit);
  if (!mv) return Error{exit_usage, "the file's unit '" + printable(*unit) + "' is not a voltage; give --unit uV|mV|V|adc"};
  return Scale{0, *mv};
}

Result<std::unique_ptr<Source>> text_source(const TextReader& reader, const TextOptions& o, const std::string& where) {
  // text_scale knows no file name, so its errors get `where` put in front here with their exit
  // code kept.
  auto where_error = [&](const Error& e) { return Error{e.exit_code, where + ": " + e.message}; };
  if (auto e = check_text_options(o)) return *e;
  if (reader.rows() == 0) return data_error(where, "no samples (an empty recording)");
  const std::optional<double> rate = o.rate_hz ? o.rate_hz : reader.header().rate_hz;
  if (!rate) return Error{exit_usage, where + ": no sample rate in the file; give --rate HZ"};
  // An option was checked above, so a rate that fails here came from the header, which makes it a
  // data error and not a usage error.
  if (!(*rate > 0)) return data_error(where, "the sample rate " + number(*rate) + " Hz is not more than 0");

  // Column labels: their names, else the header's lead for a single column,
  // else "column N"; the same text twice keeps only the first.
  const std::size_t width = reader.width();
  std::vector<std::string> labels(width);
  for (std::size_t c = 0; c < width; ++c) {
    std::string l = c < reader.names().size() ? reader.names()[c] : std::string();
    if (l.empty() && width == 1 && reader.header().lead) l = *reader.header().lead;
    // Compared without case: names "ECG,ecg" become "ECG" and "column 2", so choosing by name
    // stays unambiguous for them.
    for (std::size_t d = 0; d < c; ++d)
      if (lower(labels[d]) == lower(l)) l.clear();
    labels[c] = l.empty() ? "column " + std::to_string(c + 1) : l;
  }
  std::vector<std::size_t> chosen;
  if (o.column) {
    long long n = 0;
    // A valid position is tried before the names, so --column 2 means the second column even if
    // another one is labelled "2".
    if (auto v = tool::parse_whole(*o.column, 1, static_cast<long long>(width))) {
      n = *v;
    } else {
      for (std::size_t c = 0; c < width && n == 0; ++c)
        if (lower(labels[c]) == lower(trim(*o.column))) n = static_cast<long long>(c) + 1;
    }
    // n is 1-based, which leaves 0 free to mean that nothing matched.
    if (n == 0) {
      std::string list;
      for (std::size_t c = 0; c < width; ++c) list += (c ? ", " : "") + printable(labels[c]);
      return Error{exit_usage, where + ": --column '" + printable(*o.column) + "': no such column (1 to " +
                                   std::to_string(width) + ": " + list + ")"};
    }
    chosen.push_back(static_cast<std::size_t>(n - 1));
  } else {
    for (std::size_t c = 0; c < width; ++c) chosen.push_back(c);
  }

  std::vector<SignalInfo> signals;
  std::vector<std::vector<double>> mv;
  // A record holds +-655.34 mV; anything past that is a wrong unit or
  // conversion, not an ECG.
  const double limit_mv = std::numeric_limits<int16_t>::max() / units_per_mv;
  for (std::size_t c : chosen) {
    const std::vector<double>& v = reader.columns()[c];
    double sum = 0;
    for (double x : v) sum += x;
    // The mean is taken per column, so without a given offset each ADC column is centred on its
    // own level. The division is sound because a reader with no rows was refused above.
    auto scale = text_scale(o, reader.header().unit, sum / static_cast<double>(v.size()));
    if (!scale) return where_error(scale.error());
    std::vector<double> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      out[i] = (v[i] - scale->offset) * scale->mv_per_value;
      // The negated comparison also catches NaN, which would pass a plain "greater than the limit"
      // test.
      if (!(std::fabs(out[i]) <= limit_mv))
        return data_error(where, "line " + std::to_string(reader.row_lines()[i]) + ": " + number(v[i]) + " is " +
                                     number(out[i]) + " mV, beyond the +-655 mV a record holds; check --unit" +
                                     (o.unit && lower(*o.unit) == "adc" ? " and --gain" : ""));
    }
    // The unit is "mV" whatever the input had, since the values have been converted by now.
    signals.push_back({labels[c], "mV", *rate});
    mv.push_back(std::move(out));
  }
  PatientInfo p;
  // PatientInfo's name field carries the diagnosis, so the classification goes there.
  if (reader.header().classification) p.name = *reader.header().classification;
  return std::unique_ptr<Source>(new TextSource(where, std::move(signals), std::move(mv), std::move(p)));
}

Result<std::unique_ptr<Source>> open_text(const std::string& path, const TextOptions& o) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) return data_error(path, "no such file");
  // Checked before opening, because reading a pipe could wait without end.
  if (!fs::is_regular_file(st)) return data_error(path, "not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return data_error(path, "cannot read");
  TextReader reader(TextReader::Strays::refuse);
  std::string line;
  while (std::getline(in, line))
    if (auto e = reader.feed(line)) return data_error(path, e->message);
  // getline stops both at the end and on a read error; without this check, a failed read would
  // pass as a shorter recording.
  if (in.bad()) return data_error(path, "cannot read");
  return text_source(reader, o, path);
}

// Works by the concrete type, which is private to this code, so callers have no other way to ask.
bool is_text_source(const Source& source) { return dynamic_cast<const TextSource*>(&source) != nullptr; }

// The result is indexed by lead and holds signal numbers, with no_signal for a lead that gets
// none.
Result<LeadSignals> text_leads(const Source& source, const TextOptions& o,
                               const std::array<std::optional<std::string>, lead_count>& given) {
  const auto& signals = source.signals();
  if (o.lead) {
    // One lead can take one signal, so a recording with several columns must be narrowed with
    // --column first.
    if (signals.size() != 1)
      return Error{exit_usage, source.where() + ": " + std::to_string(signals.size()) + " columns; choose the one for --lead " +
                                   lead_keys[*o.lead] + " with --column N|NAME"};
    LeadSignals chosen;
    chosen.fill(no_signal);
    chosen[static_cast<std::size_t>(*o.lead)] = 0;
    return chosen;
  }
  // True if a label is recognised as a lead or the caller assigned one. Either turns off the
  // single-column default below, so a lone column labelled as a lead goes where its label says.
  bool named = false;
  for (const SignalInfo& s : signals) named = named || lead_of_label(s.label).has_value();
  for (const auto& g : given) named = named || g.has_value();
  if (!named && signals.size() == 1) {
    LeadSignals chosen;
    chosen.fill(no_signal);
    chosen[0] = 0;
    return chosen;
  }
  auto chosen = choose_leads(signals, given, source.where());
  // With nothing named, the error from choose_leads is replaced by one that lists the options to
  // use; otherwise its own error is passed on.
  if (!chosen && !named)
    return Error{exit_usage, source.where() + ": no column named ii, v1, v4 or v6; choose one with --column N|NAME "
                                              "and --lead II|V1|V4|V6"};
  return chosen;
}

}  // namespace ecg::import
