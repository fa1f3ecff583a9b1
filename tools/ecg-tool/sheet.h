// `ecg-tool sheet`: a lesson sheet, one A4 landscape page for one record:
// its lead raw, with the noise and as Simulate plots it filtered, on ECG
// paper; the QRS onset, R peak and end of the raw lead; and the spectra of
// the three traces beside the response of the filter that was run. Every
// figure is the program's own (lab/sheet.h works them out); this part reads
// the file and checks the options. The drawing (Cairo) belongs to the
// ecg-tool program alone and is plugged in with set_sheet_painter. Not for
// clinical use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "lab/sheet.h"
#include "tools/ecg-tool/commands.h"

namespace ecg::tool {

enum class SheetFormat { pdf, svg, png };
// The format an output name ends in: .pdf, .svg or .png, in any case.
std::optional<SheetFormat> sheet_format_of(const std::string& path);

struct SheetOptions {
  std::string file;
  long long record = 1;  // counted from 1
  Codes codes;
  Seed seed;
  std::string output;
  int scale = 0;  // PNG only, 1..max_sheet_scale; 0: not given (1)
  RunPlan plan;   // designs and noises beyond the codes
};
inline constexpr int max_sheet_scale = 4;

// The page, in mm, and a PNG's size in pixels: 96 per inch times `scale`.
using lab::page_height_mm;
using lab::page_width_mm;
inline constexpr double png_px_per_mm = 96.0 / 25.4;
int png_width_px(int scale);
int png_height_px(int scale);

// The figures come from the shared figures library (lab/sheet.h).
using lab::amplitude_db;
using lab::bin_hz;
using lab::fine_mv;
using lab::fine_s;
using lab::filter_text;
using lab::lead_name;
using lab::lead_text;
using lab::major_mv;
using lab::major_s;
using lab::noise_text;
using lab::Paper;
using lab::passes_text;
using lab::rad_to_hz;
using lab::SheetData;
using lab::strip_max_height_mm;
using lab::strip_max_width_mm;
using lab::Trace;
using SheetPass = lab::Pass;

// Works out everything the sheet shows. Prints the problem and returns
// exit_data for a file or record that cannot be used, else exit_ok.
int make_sheet_data(const SheetOptions& o, SheetData& d, std::ostream& err);

// Draws `d` as one page in `format` into `f`; false with `why` on failure.
using SheetPainter = bool (*)(const SheetData& d, SheetFormat format, int scale, std::FILE* f, std::string& why);
void set_sheet_painter(SheetPainter painter);

// The whole command: options checked, data made, the page drawn into a
// temporary file renamed to `output`.
int run_sheet(const SheetOptions& o, std::ostream& out, std::ostream& err);

}  // namespace ecg::tool
