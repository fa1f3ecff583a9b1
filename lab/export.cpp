/*
 * Lays out a record's figures as CSV rows or as one JSON line. columns() gathers the values into
 * one vector per column, and export_record then goes across the columns for CSV and down each of
 * them for JSON, so both formats carry the same values in the same order. The header is written
 * apart from the rows, so its names must follow the order columns() uses.
 */
#include "lab/export.h"
#include "text/json.h"
#include "text/number.h"

#include <vector>

namespace ecg::lab {

namespace {

// -0 (a negated zero of the screen's buffer) reads as 0.
std::string number(double v, Format f) {
  return text::significant(v, 9, f == Format::json ? text::NonFinite::null : text::NonFinite::words,
                           text::NegativeZero::unsigned_zero);
}

struct Column {
  const char* name;
  std::vector<double> values;
  bool empty = false;  // a column with no values at all (H without a filter)
};

std::vector<Column> columns(const Figures& f, ExportKind kind) {
  const int n = f.samples;
  if (kind == ExportKind::samples) {
    std::vector<Column> c{{"i", {}}, {"time_s", {}}, {"raw_mV", {}}, {"noisy_mV", {}}, {"filtered_mV", {}}};
    // Point 0 is left out because the raw series holds a filler 0 there, not the lead's sample. A
    // record of 0 or 1 points gives no rows.
    for (int k = 1; k < n; ++k) {
      const auto at = static_cast<std::size_t>(k);
      c[0].values.push_back(k);
      c[1].values.push_back(k * seconds_per_sample);
      c[2].values.push_back(f.raw.mv(at));
      c[3].values.push_back(f.noisy.mv(at));
      c[4].values.push_back(f.filtered.mv(at));
    }
    return c;
  }
  std::vector<Column> c{{"bin", {}},      {"freq_Hz", {}},     {"raw_dB", {}}, {"noisy_dB", {}},
                        {"filtered_dB", {}}, {"H", {}, f.filtering.applied.empty()}};
  // Without the test on n, a record of no points would still enter at k = 0 and read an empty
  // magnitude vector. For n = 230 the bins run 0..115, and bin 115 is 62.5 Hz.
  for (int k = 0; n > 0 && k <= n / 2; ++k) {
    const auto at = static_cast<std::size_t>(k);
    c[0].values.push_back(k);
    c[1].values.push_back(bin_hz(k, n));
    c[2].values.push_back(amplitude_db(f.raw.magnitude[at], k, n));
    c[3].values.push_back(amplitude_db(f.noisy.magnitude[at], k, n));
    c[4].values.push_back(amplitude_db(f.filtered.magnitude[at], k, n));
    // The 0.0 is never printed: `empty` was set by the same test, and it only keeps this column as
    // long as the others.
    c[5].values.push_back(f.filtering.applied.empty() ? 0.0 : f.filtering.applied[at]);
  }
  return c;
}

}  // namespace

std::string export_header(ExportKind kind) {
  return kind == ExportKind::samples ? "record,i,time_s,raw_mV,noisy_mV,filtered_mV\n"
                                     : "record,bin,freq_Hz,raw_dB,noisy_dB,filtered_dB,H\n";
}

std::string export_record(const Figures& f, long long record, ExportKind kind, Format format) {
  const std::vector<Column> cols = columns(f, kind);
  const std::size_t rows = cols[0].values.size();
  std::string out;
  if (format == Format::csv) {
    for (std::size_t r = 0; r < rows; ++r) {
      out += std::to_string(record);
      for (const Column& c : cols) {
        out += ',';
        // The comma is written even for an empty column, so each row keeps its field count.
        if (!c.empty) out += number(c.values[r], format);
      }
      out += '\n';
    }
    return out;
  }
  text::JsonWriter w;
  w.begin_object().key("record").value(record);
  for (const Column& c : cols) {
    w.key(c.name);
    if (c.empty) {
      w.null();
      continue;
    }
    w.begin_array();
    for (std::size_t r = 0; r < rows; ++r) w.number(number(c.values[r], format));
    w.end_array();
  }
  return w.end_object().end_line().take();
}

std::string export_number(double v, Format format) { return number(v, format); }

}  // namespace ecg::lab
