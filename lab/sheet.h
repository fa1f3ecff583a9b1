// The figures of a lesson sheet for one record: its lead raw, with the noise
// and as Simulate plots it filtered, laid out on ECG paper; the QRS onset, R
// peak and end of the raw lead; the spectra of the three traces beside the
// response of the filter that was run; and the settings in words. Nothing
// here draws: the page itself is drawn by ecg-tool (Cairo). Not for clinical
// use.
#pragma once

#include <cstdint>
#include <string>

#include "dsp/qrs.h"
#include "lab/figures.h"
#include "records/record.h"

namespace ecg::lab {

// The page, in mm.
inline constexpr double page_width_mm = 297.0, page_height_mm = 210.0;

// Standard ECG paper at every speed and gain: 1 mm small and 5 mm large
// squares; 25 mm/s and 10 mm/mV make them 0.04 s x 0.1 mV and 0.2 s x 0.5 mV.
inline constexpr double small_mm = 1.0, large_mm = 5.0;
inline constexpr double speeds_mm_per_s[] = {50.0, 25.0};
inline constexpr double gains_mm_per_mv[] = {20.0, 10.0, 5.0};
// Every strip begins with a 1 mV calibration pulse 0.2 s wide.
inline constexpr double calibration_mv = 1.0, calibration_s = 0.2;
// One strip's grid on the page, mm: the column's width, whole large squares.
inline constexpr double strip_width_mm = 115.0, strip_max_height_mm = 40.0;

// How the strips are printed.
struct Paper {
  double mm_per_s = 50.0, mm_per_mv = 20.0;
  double mv_low = -1.0, mv_high = 1.5;  // whole large squares; 0 and the calibration pulse inside
  double width_mm = strip_width_mm;     // the grid's width
  double t0_mm = 15.0;                  // time 0 from the grid's left edge, on a large line; the pulse before it
  double seconds = 2.0;                 // time shown, from 0 to the grid's right edge
  bool clipped = false;                 // some values lie outside mv_low..mv_high
  double height_mm() const { return (mv_high - mv_low) * mm_per_mv; }
  double large_s() const { return large_mm / mm_per_s; }
  double large_mv() const { return large_mm / mm_per_mv; }
};

// A speed and gain asked for; 0: the largest that fits.
struct PaperChoice {
  double mm_per_s = 0.0, mm_per_mv = 0.0;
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

struct SheetData : Figures {
  std::string file;          // the record file as given
  long long record = 1;      // counted from 1
  long long records = 0;     // complete records in the file
  std::string name;          // diagnosis name
  int16_t age = 0;
  char sex = 0;
  Codes codes;               // as asked
  RunPlan plan;              // beyond the codes
  uint32_t seed = 0;         // the clock the run was given
  QrsResult qrs;
  bool normal = false;
  Paper paper;
  DbAxis spectrum;
  // The settings in words, as the forms list them; a code outside the list
  // says what the program does with it.
  std::string lead_text, noise_text, filter_text, passes_text;
};

// Everything the sheet shows for `record` (a lead with samples) run as if
// the file held it alone, the clock at `seed`; the file's facts (file,
// record, records, normal) are the caller's to fill in.
SheetData sheet_data(const ecg& record, const Codes& codes, const RunPlan& plan, uint32_t seed,
                     const PaperChoice& choice = {});

// The strips' range and scale for these figures.
Paper lay_out(const Figures& f, const PaperChoice& choice = {});
// p's gain and mV range for values lo..hi (lo <= 0 <= hi, the pulse
// included): whole large squares at the largest standard gain whose strip
// is at most room_mm tall (or the gain asked for, mm_per_mv > 0); what does
// not fit even so is clipped to whole squares that keep 0 and the pulse.
void fit_gain(Paper& p, double lo, double hi, double mm_per_mv, double room_mm);
// The spectrum plot's axis for these figures.
DbAxis db_axis(const Figures& f);

// The age and sex as the sheet prints them: "age 81", "age not given" (0
// or less); "sex F", "sex not given" (not a printable character).
std::string age_text(int16_t age);
std::string sex_text(char sex);
// The settings in words (see SheetData).
std::string lead_text(int16_t leadz);
std::string noise_text(int16_t ha);
std::string filter_text(int16_t p3);
// The passes of a filtering step in words, as they run, and the program's
// rewrite of the code where it made one: "band-reject 23.5-26.5 Hz, then
// high-pass 0.75 Hz, then 1-2-1 smoothing (filter 4 chosen; the program keeps
// it as 2)"; "none" when no pass runs. Designs of one's own for n_len points.
std::string steps_text(const FilterSteps& steps, int n_len);
// One pass in words: a code's design by its name and cut-offs ("high-pass
// 0.75 Hz"), a design of one's own as design_text says it for n_len points.
std::string pass_text(const FilterPass& pass, int n_len);
// The passes filter_step runs for these codes (and `plan`), in words.
std::string passes_text(int16_t ha, int16_t p3);
// The filter and the passes in words when `plan` asks for more than the
// codes (a design of one's own, no smoothing), for n_len points.
std::string filter_text(int16_t p3, const FilterPlan& plan, int n_len);
// The noise in words with the noises of `plan` beyond it.
std::string noise_text(int16_t ha, const NoisePlan& plan);
std::string passes_text(int16_t ha, int16_t p3, const FilterPlan& plan, int n_len);

}  // namespace ecg::lab
