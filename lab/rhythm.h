// Rhythm figures: the records of a file laid end to end on one time axis,
// the beats on it, and the RR intervals between them with their mean, SD and
// RMSSD. A record file is a recording cut into consecutive 230-sample
// windows, so sample j of record k lies at (k x 230 + j) x 0.008 s. Where
// two windows do not follow each other (a hand-made file) the join is a
// gap: the trace breaks there and no RR interval spans it. The first
// window's sample 0 is never loaded by the program and is not shown.
//
// The rhythm beat detector is Pan & Tompkins, "A real-time QRS detection
// algorithm", IEEE Trans. Biomed. Eng. 32(3):230-236, 1985, run over the
// joined records at 125 Hz: its band-pass (integer low-pass and high-pass,
// their 200 Hz lengths scaled to 125 Hz), five-point derivative, squaring,
// 150 ms moving-window integration, two adaptive thresholds on the
// integrated and the filtered signal, search-back at 166% of the RR
// average, 200 ms refractory period and 360 ms T-wave test. It is the
// rhythm view's own: the program's Detect QRS finds one R per record and
// is another thing. Sheet, export and the bench read these figures. Not for
// clinical use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lab/export.h"
#include "lab/sheet.h"
#include "lab/truth.h"
#include "records/record.h"

namespace ecg::lab {

inline constexpr const char* rhythm_detector_name = "Pan-Tompkins rhythm detector";

// Consecutive windows of a recording: record k starts at k x 1.84 s.
inline constexpr double window_s = samples_per_lead * seconds_per_sample;

struct RhythmStrip {
  int16_t leadz = 1;
  // Sample n = k x 230 + j of the joined records, mV; NaN where nothing is
  // drawn (the first record's sample 0, samples past a record's count).
  std::vector<double> mv;
  // Where each record after the first starts (k x 230), and whether that
  // join is a gap rather than a continuation.
  std::vector<int64_t> joins;
  std::vector<bool> gap;
  int64_t records = 0;
  double seconds() const { return static_cast<double>(mv.size()) * seconds_per_sample; }
  int64_t gaps() const;
  // Whether the stretch from a to b seconds crosses a gap.
  bool crosses_gap(double a_s, double b_s) const;
};

// Joins lead `leadz` of `records` end to end. `starts_s`, when it has one
// entry per record, says where each record starts in its recording (a
// truth file's start_s) and decides the gaps; otherwise a join is a gap
// when the two records' names differ, when the first holds fewer than 230
// samples, or when the step across it is larger than every step inside the
// two records around it (a continuation's step is one of theirs).
RhythmStrip join_records(const std::vector<ecg>& records, int16_t leadz, const std::vector<double>& starts_s = {});

// One beat on the joined time axis: its R time in seconds and its type
// ("N", "V"... from a truth file; "Q" a beat the detector found).
struct RhythmBeat {
  double time_s = 0;
  std::string type = "Q";
};

// The Pan-Tompkins beats of samples at 125 Hz in mV (NaN held at the last
// value): their R times in seconds from sample 0, in order.
std::vector<double> pan_tompkins(const std::vector<double>& mv);

// The RR intervals between consecutive beats inside from_s..to_s that cross
// no gap, ms, with the rate of each (60000 / RR, /min) and where each ends;
// mean and SD (n - 1) of the intervals and the RMSSD of successive ones
// (nothing with too few).
struct RrFigures {
  std::vector<double> rr_ms, rate_bpm, end_s;
  std::optional<double> mean_ms, sd_ms, rmssd_ms, mean_rate_bpm;
};
RrFigures rr_figures(const std::vector<RhythmBeat>& beats, const RhythmStrip& strip, double from_s, double to_s);

// Where the beats came from, in words for the page and the bench.
enum class BeatSource { truth, detector };
std::string beat_source_text(BeatSource source);

// A strip with its beats and RR figures over from_s..to_s.
// Where the detector and a truth disagree, beat by beat within
// rhythm_match_s (the 150 ms window of beat-by-beat comparison, ANSI/AAMI
// EC38): each truth beat takes the nearest detector beat not yet taken.
struct BeatDisagreement {
  std::vector<double> missed_s;  // truth beats with no detector beat near
  std::vector<double> extra_s;   // detector beats with no truth beat near
};
inline constexpr double rhythm_match_s = 0.150;
BeatDisagreement disagreement(const std::vector<RhythmBeat>& truth, const std::vector<double>& detected);

struct Rhythm {
  RhythmStrip strip;
  std::vector<RhythmBeat> beats;
  BeatSource source = BeatSource::detector;
  RrFigures rr;
  double from_s = 0, to_s = 0;
  // With a truth's beats: where the detector disagrees with them.
  std::optional<BeatDisagreement> against_detector;
};

// A truth's beats of one record, seconds from the record's start.
struct RecordBeats {
  int64_t index = 0;           // the record, from 0
  std::vector<RhythmBeat> beats;
};

// What a truth file gives a rhythm: each record's beats and where each
// record starts in its recording.
struct TruthBeats {
  std::vector<RecordBeats> records;
  std::vector<double> starts_s;
};

// The beats of lead `leadz` that `truth` (a truth file's records, in order,
// and its header) gives the record file `file` of `records` records whose
// bytes are `id`: each record's beats of that lead, else of another lead it
// has (one heart beats for all four). Nothing, with `why` set, when it is
// the truth of another file: its record_file names other bytes, or it
// speaks for another number of records. A truth from before record_file is
// taken as given.
std::optional<TruthBeats> truth_beats(const std::vector<truth::RecordTruth>& truth, const truth::Header& header,
                                      const std::string& file, std::size_t records, const truth::FileId& id,
                                      int16_t leadz, std::string& why);

// The rhythm of lead `leadz` over from_s..to_s (to_s past the end: the
// end). Beats are `truth`'s, put on the joined axis (a beat two records
// both hold is taken once), when given; else the detector's.
Rhythm rhythm(const std::vector<ecg>& records, int16_t leadz, double from_s, double to_s,
              const std::optional<std::vector<RecordBeats>>& truth = std::nullopt,
              const std::vector<double>& starts_s = {});

// A rhythm page: leads of the same seconds one under another, the first
// lead's beats and RR figures, and the paper they are printed on.
struct RhythmPage {
  std::string file;                 // the record file as given
  std::string truth_file;           // the truth file the beats came from; empty: the detector's
  std::vector<int16_t> leads;       // lead codes, the first the one the beats and RR are of
  std::vector<RhythmStrip> strips;  // one per lead, on one time axis
  Rhythm rhythm;                    // of the first lead
  double row_s = 10;                // seconds per row of paper
  Paper paper;                      // speed, gain and the rows' mV range (paper.seconds = row_s)
  int rows_per_lead() const;
};

// The largest rows a rhythm page prints: four rows of paper in all.
inline constexpr int rhythm_max_rows = 4;
// The row width on the page, mm: 10 s at 25 mm/s.
inline constexpr double rhythm_row_mm = 250.0;
// The default stretch of a rhythm strip, s.
inline constexpr double rhythm_default_s = 10.0;

// The longest stretch a page of `leads` leads holds at `mm_per_s`.
double rhythm_max_seconds(std::size_t leads, double mm_per_s);

// The page for `records`: leads `leads` over from_s..from_s + seconds,
// the beats from `truth` when given; the speed and gain as `choice` asks
// (25 mm/s and the largest gain that fits when not), paper.clipped when
// a value falls outside its row.
RhythmPage rhythm_page(const std::vector<ecg>& records, const std::vector<int16_t>& leads, double from_s,
                       double seconds, const PaperChoice& choice,
                       const std::optional<std::vector<RecordBeats>>& truth = std::nullopt,
                       const std::vector<double>& starts_s = {});

// Stretches of a strip outside mv_low..mv_high, as sample ranges [a, b).
std::vector<std::pair<int64_t, int64_t>> clipped_stretches(const RhythmStrip& s, const Paper& paper, double from_s,
                                                            double to_s);

// The page's samples as data. CSV: a row per sample of the stretch,
//   i,time_s,record,j,LEAD_mV...
// i the sample of the joined records (k x 230 + j), time_s = i x 0.008,
// record counted from 1, an empty value where nothing is drawn. JSON: one
// object with the same columns as arrays, the joins and gaps, the beats,
// their source, the RR figures and, with a truth's beats, those the
// detector misses and finds besides (null with the detector's own).
std::string export_rhythm(const RhythmPage& page, Format format);

}  // namespace ecg::lab
