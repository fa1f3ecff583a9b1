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
#include "tools/ecg-tool/rhythm.h"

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
  bool force = false;  // read records that do not look like records
  RunPlan plan;        // designs and noises beyond the codes
  lab::PaperChoice paper;  // speed and gain; 0: the largest that fits
  std::string layout;      // also write the drawing's layout (JSON) here; empty: no
  RhythmChoice rhythm;     // a rhythm strip instead of the one record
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
using lab::db_axis_depth;
using lab::DbAxis;
using lab::filter_text;
using lab::lead_text;
using lab::noise_text;
using lab::Paper;
using lab::passes_text;
using lab::rad_to_hz;
using lab::SheetData;
using lab::Trace;
using SheetPass = PassResponse;

// Works out everything the sheet shows. Prints the problem and returns
// exit_data for a file or record that cannot be used, else exit_ok.
int make_sheet_data(const SheetOptions& o, SheetData& d, std::ostream& err);

// Where the drawing put things, in mm from the page's top left: the box of
// every text (its advance by the font's ascent and descent) and of every
// area that holds data (the strips' grids, the spectrum plot), and the
// labels left out for want of room. The page is laid out so that no two
// texts meet and no text meets a data area.
struct SheetBox {
  std::string what;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct SheetLayout {
  std::vector<SheetBox> texts, data;
  std::vector<std::string> dropped;
};
// The layout as one JSON object {"texts":[...],"data":[...],"dropped":[...]},
// each box {"what":..,"box":[x0,y0,x1,y1]}.
std::string layout_json(const SheetLayout& layout);

// Draws `d` as one page in `format` into `f`, telling where things went in
// `layout` (may be null); false with `why` on failure.
using SheetPainter = bool (*)(const SheetData& d, SheetFormat format, int scale, std::FILE* f, SheetLayout* layout,
                              std::string& why);
void set_sheet_painter(SheetPainter painter);
// The same for a rhythm page.
using RhythmPainter = bool (*)(const lab::RhythmPage& page, SheetFormat format, int scale, std::FILE* f,
                               SheetLayout* layout, std::string& why);
void set_rhythm_painter(RhythmPainter painter);

// What a page cut off, said on standard error: "ecg-tool: FILE: ..." with
// the gain to give instead.
void note_clipped(const std::string& file, const Paper& paper, std::ostream& err);

// The whole command: options checked, data made, the page drawn into a
// temporary file renamed to `output`.
int run_sheet(const SheetOptions& o, std::ostream& out, std::ostream& err);

}  // namespace ecg::tool
