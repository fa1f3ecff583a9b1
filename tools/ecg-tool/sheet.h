// `ecg-tool sheet`: a lesson sheet, one A4 landscape page for one record:
// its lead raw, with the noise and as Simulate plots it filtered, on ECG
// paper; the QRS onset, R peak and end of the raw lead; and the spectra of
// the three traces beside the response of the filter that was run. Every
// figure is the program's own: its Simulate run, filter design, transform
// and QRS analysis. This part works the figures out and lays out the paper
// without drawing anything; the drawing (Cairo) belongs to the ecg-tool
// program alone and is plugged in with set_sheet_painter. Not for clinical
// use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "dsp/filter.h"
#include "dsp/qrs.h"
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
  bool force = false;  // read records that do not look like records
};
inline constexpr int max_sheet_scale = 4;

// The page, in mm, and a PNG's size in pixels: 96 per inch times `scale`.
inline constexpr double page_width_mm = 297.0, page_height_mm = 210.0;
inline constexpr double png_px_per_mm = 96.0 / 25.4;
int png_width_px(int scale);
int png_height_px(int scale);

// Room for one strip's grid on the page, mm: the paper speed and gain are
// chosen so that the three strips fit it.
inline constexpr double strip_max_height_mm = 42.0, strip_max_width_mm = 105.0;

// Standard paper: fine squares 0.04 s x 0.1 mV, major squares 0.2 s x 0.5 mV.
inline constexpr double fine_s = 0.04, fine_mv = 0.1, major_s = 0.2, major_mv = 0.5;

// One strip's series: leads[0..N-1] as the Simulate run leaves them (the
// screen's values, negated) and the magnitude of their transform.
struct Trace {
  std::vector<float> plotted;
  std::vector<double> magnitude;  // |dft|, bins 0..N/2
  // Sample n the right way up, mV.
  double mv(std::size_t n) const { return -static_cast<double>(plotted[n]) * mv_per_unit; }
};

// One filtering pass as the run makes it: the design and its |H|.
struct SheetPass {
  int code = 0;                   // filter code given to filt
  std::vector<double> magnitude;  // |dft of h|, bins 0..N/2; all 0 when filt designs nothing
  BandEdges edges;                // rad/sample
};

// How the strips are printed. Squares are square: mm_per_s * fine_s equals
// mm_per_mv * fine_mv.
struct Paper {
  double mm_per_s = 50.0, mm_per_mv = 20.0;
  double mv_low = -1.0, mv_high = 1.0;  // whole major squares, 0 included
  double seconds = 2.0;                 // whole major squares from 0
  bool clipped = false;                 // some values lie outside mv_low..mv_high
};

// The spectrum plot's dB axis, in whole 10 dB steps and 80 dB deep, its top
// at or above the highest bin of the three strips. `empty` when every bin of
// every strip is 0 (a flat lead; a lead of one sample, which plots only
// leads[0] = 0): there is nothing to plot, and the axis is 0 to -80 dB.
struct DbAxis {
  double top_db = 0.0, bottom_db = -80.0;
  bool empty = true;
};
inline constexpr double db_axis_depth = 80.0;

struct SheetData {
  std::string file;          // the record file as given
  long long record = 1;      // counted from 1
  long long records = 0;     // complete records in the file
  std::string name;          // diagnosis name
  int16_t age = 0;
  char sex = 0;
  Codes codes;               // as asked
  uint32_t seed = 0;         // the clock the three runs were given
  int samples = 0;           // N: the lead's count, bounded to 230
  Trace raw, noisy, filtered;
  std::vector<SheetPass> passes;  // in the order the run makes them
  std::vector<double> response;   // the product of the passes' |H|; empty when none runs
  QrsResult qrs;
  bool normal = false;
  Paper paper;
  DbAxis spectrum;
  // The settings in words, as the forms list them; a code outside the list
  // says what the program does with it.
  std::string lead_text, noise_text, filter_text, passes_text;
};

// Frequency of bin k of an n-point transform, Hz (125 samples a second).
double bin_hz(int k, int n);
// A frequency in rad/sample, Hz: pi rad/sample is 62.5 Hz.
double rad_to_hz(double w);
// A bin's magnitude as the one-sided amplitude of its sinusoid in dB re
// 1 mV; -infinity for 0.
double amplitude_db(double magnitude, int k, int n);

// The settings in words (see SheetData).
std::string lead_text(int16_t leadz);
std::string noise_text(int16_t ha);
std::string filter_text(int16_t p3);
// The passes filter_step runs for these codes, in words.
std::string passes_text(int16_t ha, int16_t p3);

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
