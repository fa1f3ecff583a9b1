// The figures of a run as data files: the samples of each record in mV
// (raw, after the noise, after the filter) or their spectra in dB, as CSV
// or one JSON object per line. `ecg-tool export` writes these, and the web
// page's downloads are the same bytes for the same settings and seed.
// Numbers are printed with %.9g; a value that is not finite reads "inf",
// "-inf" or "nan" in CSV and null in JSON.
#pragma once

#include <string>

#include "lab/figures.h"

namespace ecg::lab {

enum class ExportKind { samples, spectra };
// How ecg-tool writes its results; an export is csv or json.
enum class Format { text, csv, json };

// The CSV header line, newline included:
//   samples  record,i,time_s,raw_mV,noisy_mV,filtered_mV
//   spectra  record,bin,freq_Hz,raw_dB,noisy_dB,filtered_dB,H
std::string export_header(ExportKind kind);

// One record's rows (CSV: one per sample i = 1..N-1, or per bin 0..N/2) or
// its object (JSON: one line, an array per column). `record` is the
// record's number in its file, counted from 1. Samples are turned back the
// right way up and scaled to mV (0.02 mV a unit), times are i x 0.008 s; dB
// are each bin's sinusoid amplitude against 1 mV; H is the gain of the
// passes as they apply it (bin 0 passed through: 1), the smoothing apart,
// empty (null) when none runs.
std::string export_record(const Figures& f, long long record, ExportKind kind, Format format);

// One number as these files print it (%.9g; not finite: "inf", "-inf",
// "nan" in CSV, null in JSON).
std::string export_number(double v, Format format);

}  // namespace ecg::lab
