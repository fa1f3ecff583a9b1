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

// Room for one strip's grid on the page, mm: the paper speed and gain are
// chosen so that the three strips fit it.
inline constexpr double strip_max_height_mm = 42.0, strip_max_width_mm = 105.0;

// Standard paper: fine squares 0.04 s x 0.1 mV, major squares 0.2 s x 0.5 mV.
inline constexpr double fine_s = 0.04, fine_mv = 0.1, major_s = 0.2, major_mv = 0.5;

// How the strips are printed. Squares are square: mm_per_s * fine_s equals
// mm_per_mv * fine_mv.
struct Paper {
  double mm_per_s = 50.0, mm_per_mv = 20.0;
  double mv_low = -1.0, mv_high = 1.0;  // whole major squares, 0 included
  double seconds = 2.0;                 // whole major squares from 0
  bool clipped = false;                 // some values lie outside mv_low..mv_high
};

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
  // The settings in words, as the forms list them; a code outside the list
  // says what the program does with it.
  std::string lead_text, noise_text, filter_text, passes_text;
};

// Everything the sheet shows for `record` (a lead with samples) run as if
// the file held it alone, the clock at `seed`; the file's facts (file,
// record, records, normal) are the caller's to fill in.
SheetData sheet_data(const ecg& record, const Codes& codes, const RunPlan& plan, uint32_t seed);

// The strips' range and scale for these figures.
Paper lay_out(const Figures& f);

// The lead a code reads, by the program's rule: "II", "V1", "V4" or "V6".
const char* lead_name(int16_t leadz);
// The settings in words (see SheetData).
std::string lead_text(int16_t leadz);
std::string noise_text(int16_t ha);
std::string filter_text(int16_t p3);
// The passes filter_step runs for these codes, in words.
std::string passes_text(int16_t ha, int16_t p3);
// The filter and the passes in words when `plan` asks for more than the
// codes (a design of one's own, no smoothing), for n_len points.
std::string filter_text(int16_t p3, const FilterPlan& plan, int n_len);
// The noise in words with the noises of `plan` beyond it.
std::string noise_text(int16_t ha, const NoisePlan& plan);
std::string passes_text(int16_t ha, int16_t p3, const FilterPlan& plan, int n_len);

}  // namespace ecg::lab
