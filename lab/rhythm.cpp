// Rhythm figures and the Pan-Tompkins rhythm detector (see rhythm.h).
#include "lab/rhythm.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>

#include "records/codes.h"
#include "text/json.h"

namespace ecg::lab {

namespace {

// Joins the records of one lead into a single millivolt axis, puts beats on it, measures the
// intervals between them and lays the result out on paper or writes it as data. rhythm_page drives
// the work: for the first lead it calls rhythm, which joins the records, takes the beats from a
// truth or from pan_tompkins and hands them to rr_figures; the other leads are only joined. Every
// step speaks of sample n at n x 0.008 s, and NaN marks a sample that is not drawn. Nothing is
// kept between calls, so the order that matters is the one inside each function.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Samples a record offers for a lead: its count bounded to 0..230.
int usable(const Lead& l) { return std::clamp<int>(l.count, 0, samples_per_lead); }

// Largest jump in mV between neighbouring samples, starting with the pair from, from + 1. A lead
// with fewer than two usable samples gives 0, which leaves join_records only its fixed allowance.
double largest_step(const Lead& l, int from) {
  double most = 0;
  for (int j = from + 1; j < usable(l); ++j)
    most = std::max(most, std::fabs(static_cast<double>(l.samples[j]) - l.samples[j - 1]) * mv_per_unit);
  return most;
}

}  // namespace

int64_t RhythmStrip::gaps() const { return std::count(gap.begin(), gap.end(), true); }

// The stretch is open at a and closed at b: a gap exactly at b counts, one exactly at a does not.
// Two stretches that meet on a join therefore count its gap once, in the earlier one.
bool RhythmStrip::crosses_gap(double a_s, double b_s) const {
  for (std::size_t k = 0; k < joins.size(); ++k) {
    const double at = static_cast<double>(joins[k]) * seconds_per_sample;
    if (gap[k] && a_s < at && at <= b_s) return true;
  }
  return false;
}

// Every record gets a full 230 slots whatever its count, so n / 230 and n % 230 recover record and
// sample everywhere else. Slots that are not filled stay NaN. joins and gap grow together, one
// entry for each record after the first, and must stay the same length because they are read by a
// common index.
RhythmStrip join_records(const std::vector<ecg>& records, int16_t leadz, const std::vector<double>& starts_s) {
  RhythmStrip s;
  s.leadz = leadz;
  s.records = static_cast<int64_t>(records.size());
  s.mv.assign(records.size() * samples_per_lead, nan);
  // The start times count only when there is one per record; a list of another length is ignored
  // and the joins are judged by names and steps instead.
  const bool timed = starts_s.size() == records.size();
  for (std::size_t k = 0; k < records.size(); ++k) {
    const Lead& l = lead(records[k], leadz);
    const int n = usable(l);
    // The program never loads a record's sample 0; the first record's has
    // nothing before it to continue, so it is left out rather than drawn.
    for (int j = k == 0 ? 1 : 0; j < n; ++j) s.mv[k * samples_per_lead + j] = l.samples[j] * mv_per_unit;
    if (k == 0) continue;
    s.joins.push_back(static_cast<int64_t>(k * samples_per_lead));
    const ecg& before = records[k - 1];
    const Lead& b = lead(before, leadz);
    bool gap = usable(b) < samples_per_lead || n == 0;
    // With start times a join holds when the starts lie 1.84 s apart to within half a sample, 4
    // ms. A short or empty record is a gap even when its times fit.
    if (timed) {
      gap = gap || std::fabs(starts_s[k] - starts_s[k - 1] - window_s) > seconds_per_sample / 2;
    } else if (!gap) {
      // Reached only when the earlier record is full and this one is not empty, so both samples
      // beside the join exist. With a largest inner step of 0.1 mV the join may step by 1.5 x 0.1
      // + 0.05 = 0.2 mV; the 0.05 mV keeps a nearly flat trace from breaking at a small step.
      const double step = std::fabs(static_cast<double>(l.samples[0]) - b.samples[samples_per_lead - 1]) * mv_per_unit;
      const double inside = std::max(largest_step(b, 0), largest_step(l, 0));
      gap = before.name() != records[k].name() || step > 1.5 * inside + 0.05;
    }
    s.gap.push_back(gap);
  }
  return s;
}

std::vector<double> pan_tompkins(const std::vector<double>& mv) {
  constexpr double fs = 1.0 / seconds_per_sample;  // 125 Hz
  // Low-pass y(n) = 2y(n-1) - y(n-2) + x(n) - 2x(n-m) + x(n-2m): m = 6 at
  // 200 Hz (first zero 33 Hz, cut-off about 11 Hz), m = 4 at 125 Hz (31 Hz,
  // 10 Hz); delay m - 1 samples, gain m^2.
  constexpr int m = 4, lp_delay = m - 1;
  // High-pass: x(n - L/2) less the mean of the last L, L = 32 at 200 Hz
  // (160 ms, cut-off about 5 Hz), 20 at 125 Hz.
  constexpr int hp_len = 20, hp_delay = hp_len / 2;
  // Moving-window integration over 150 ms; refractory 200 ms; T-wave test
  // within 360 ms; learning over the first 2 s.
  constexpr int mwi_len = 19, refractory = 25, t_wave = 45, learn = 250;
  // The filters run in on the first value held before the samples, and the
  // last is held after them, so a beat at either end is still seen whole.
  constexpr int64_t lead_in = 2 * m + hp_len + mwi_len, lead_out = hp_delay + lp_delay + mwi_len + 4;
  // The working arrays hold 47 samples of run-in, the given samples and 36 of run-out, so index i
  // stands for given sample i - 47. Every index below is on this longer clock until the last loop
  // takes the 47 off again.
  const auto given = static_cast<int64_t>(mv.size());
  const int64_t n = lead_in + given + lead_out;
  std::vector<double> x(static_cast<std::size_t>(n));
  double held = 0;
  for (double v : mv)
    if (std::isfinite(v)) {
      held = v;
      break;
    }
  // A lead's offset makes no start-up step.
  const double offset = held;
  // Index of the first finite sample given. It stays -1 when there is none, an empty input
  // included, and then there are no beats; later it also rejects beats placed in the held stretch
  // before the real data.
  int64_t first = -1;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t k = i - lead_in;
    if (k >= 0 && k < given && std::isfinite(mv[static_cast<std::size_t>(k)])) {
      held = mv[static_cast<std::size_t>(k)];
      if (first < 0) first = k;
    }
    x[static_cast<std::size_t>(i)] = held - offset;
  }
  if (first < 0) return {};
  // Reads before the start of an array as 0. That agrees with the run-in, where the offset has
  // been taken off and x is 0, so the recursive filter starts at rest.
  const auto at = [](const std::vector<double>& v, int64_t i) { return i >= 0 ? v[i] : 0.0; };
  std::vector<double> lp(n), bp(n), d(n), mwi(n);
  for (int64_t i = 0; i < n; ++i)
    lp[i] = 2 * at(lp, i - 1) - at(lp, i - 2) + x[i] - 2 * at(x, i - m) + at(x, i - 2 * m);
  // sum is the running total of the last 20 low-passed values: each step adds the newest and drops
  // the one 20 back, so the cost does not grow with the window. The signal is taken 10 samples
  // late to line up with the middle of that mean.
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    sum += lp[i] - at(lp, i - hp_len);
    bp[i] = at(lp, i - hp_delay) - sum / hp_len;
  }
  // Five-point derivative, (2x(n) + x(n-1) - x(n-3) - 2x(n-4)) / 8: delay 2.
  double integral = 0;
  for (int64_t i = 0; i < n; ++i) {
    d[i] = (2 * bp[i] + at(bp, i - 1) - at(bp, i - 3) - 2 * at(bp, i - 4)) / 8 * fs;
    // Squares of the slope summed over the last 19 samples, again by adding one and dropping one.
    // Squaring makes up and down strokes count alike and lets steep ones dominate.
    integral += d[i] * d[i] - (i >= mwi_len ? d[i - mwi_len] * d[i - mwi_len] : 0.0);
    mwi[i] = integral / mwi_len;
  }
  const int64_t settled = lead_in;

  // Learning phase 1: the thresholds from the first 2 s.
  double spki = 0, npki = 0, spkf = 0, npkf = 0;
  {
    const int64_t end = std::min<int64_t>(n, settled + learn);
    double most_i = 0, most_f = 0, sum_i = 0, sum_f = 0;
    for (int64_t i = std::min(settled, end); i < end; ++i) {
      most_i = std::max(most_i, mwi[i]);
      most_f = std::max(most_f, std::fabs(bp[i]));
      sum_i += mwi[i];
      sum_f += std::fabs(bp[i]);
    }
    const double count = static_cast<double>(std::max<int64_t>(1, end - settled));
    // Signal levels start at a third of the largest value and noise levels at half the mean. With
    // a maximum of 9 and a mean of 1 they are 3 and 0.5, and the first threshold is 0.5 + 0.25 x
    // 2.5 = 1.125. The low-pass gain of 16 needs no correction, since the thresholds scale with
    // the signal.
    spki = most_i / 3;
    npki = sum_i / count / 2;
    spkf = most_f / 3;
    npkf = sum_f / count / 2;
  }

  struct Peak {
    int64_t at = -1;
    double i = 0, f = 0, slope = 0;
  };
  std::vector<int64_t> qrs;
  double last_slope = 0;
  // Both lists are in samples, not seconds. recent tells whether the last interval was irregular;
  // regular supplies the average rr2 that the limits and search-back use, so a single long pause
  // does not shift it.
  std::deque<double> recent, regular;  // the last 8 RR intervals, and the last 8 within the limits
  double rr2 = 0;
  Peak candidate;  // the largest noise peak since the last QRS above the second thresholds

  // Takes p as a QRS: moves the signal levels towards it, records the interval and clears the
  // candidate, so search-back cannot take a peak from before this beat. The first interval is
  // regular whatever its length, as rr2 is still 0. After that, an average of 100 samples admits
  // 92 to 116. Peaks must come in rising order of at, or the interval would be negative.
  const auto accept = [&](const Peak& p, double weight) {
    spki = weight * p.i + (1 - weight) * spki;
    spkf = weight * p.f + (1 - weight) * spkf;
    if (!qrs.empty()) {
      const auto rr = static_cast<double>(p.at - qrs.back());
      recent.push_back(rr);
      if (recent.size() > 8) recent.pop_front();
      if (rr2 == 0 || (rr >= 0.92 * rr2 && rr <= 1.16 * rr2)) {
        regular.push_back(rr);
        if (regular.size() > 8) regular.pop_front();
        rr2 = std::accumulate(regular.begin(), regular.end(), 0.0) / static_cast<double>(regular.size());
      }
    }
    qrs.push_back(p.at);
    last_slope = p.slope;
    candidate = Peak{};
  };
  const auto noise = [&](const Peak& p) {
    npki = 0.125 * p.i + 0.875 * npki;
    npkf = 0.125 * p.f + 0.875 * npkf;
  };

  for (int64_t i = std::max<int64_t>(settled, 1); i + 1 < n; ++i) {
    // Strictly above the sample before but only level with the one after, so a flat top counts
    // once, at its first sample.
    if (!(mwi[i] > mwi[i - 1] && mwi[i] >= mwi[i + 1])) continue;
    Peak p{i, mwi[i], 0, 0};
    // The window of 19 samples ending at the peak is the one that was integrated into mwi[i], so
    // the filtered height and the slope belong to the same wave.
    for (int64_t j = std::max<int64_t>(0, i - mwi_len + 1); j <= i; ++j) {
      p.f = std::max(p.f, std::fabs(bp[j]));
      p.slope = std::max(p.slope, std::fabs(d[j]));
    }
    // These levels serve search-back alone. They are worked out again below because accepting a
    // candidate moves the signal levels. With an average interval of 100 samples, search-back
    // starts more than 166 samples after the last QRS, and only when another peak arrives to
    // trigger it.
    const double thr_i1 = npki + 0.25 * (spki - npki), thr_f1 = npkf + 0.25 * (spkf - npkf);
    // Search-back: no QRS for 166% of the regular RR average, the largest
    // peak since above the second thresholds is taken as one.
    if (!qrs.empty() && rr2 > 0 && static_cast<double>(i - qrs.back()) > 1.66 * rr2 && candidate.at >= 0 &&
        candidate.i > 0.5 * thr_i1 && candidate.f > 0.5 * thr_f1)
      accept(candidate, 0.25);
    // Tested after search-back so the 200 ms run from a beat just taken there. A peak inside them
    // is dropped altogether and does not move the noise levels.
    if (!qrs.empty() && i - qrs.back() < refractory) continue;
    // An irregular rhythm (the last interval outside the limits) halves
    // the first thresholds.
    const bool irregular = rr2 > 0 && !recent.empty() && (recent.back() < 0.92 * rr2 || recent.back() > 1.16 * rr2);
    const double scale = irregular ? 0.5 : 1.0;
    const double ti1 = npki + 0.25 * (spki - npki), tf1 = npkf + 0.25 * (spkf - npkf);
    if (p.i > scale * ti1 && p.f > scale * tf1) {
      // Within 360 ms of a QRS, a peak with less than half that beat's slope is a T wave. It moves
      // the noise levels but skips the candidate test, so search-back cannot bring it back as a
      // beat.
      if (!qrs.empty() && i - qrs.back() < t_wave && p.slope < 0.5 * last_slope) {
        noise(p);  // a T wave
        continue;
      }
      accept(p, 0.125);
    } else {
      noise(p);
      // Keeps the largest peak between the second and first thresholds. While the rhythm is
      // irregular the first thresholds are already halved, so this test is the same as the one
      // that just failed and no new candidate is kept.
      if (p.i > 0.5 * ti1 && p.f > 0.5 * tf1 && p.i > candidate.i) candidate = p;
    }
  }

  // Each QRS at the band-passed signal's largest value in its integration
  // window, less the band-pass delay, then at the raw lead's largest
  // excursion from its local mean within 50 ms of that.
  std::vector<double> times;
  times.reserve(qrs.size());
  for (int64_t q : qrs) {
    int64_t best = q;
    for (int64_t j = std::max<int64_t>(0, q - mwi_len + 1); j <= q; ++j)
      if (std::fabs(bp[j]) > std::fabs(bp[best])) best = j;
    // Undoes the 3 + 10 samples of band-pass delay. If the filtered peak is at 147, the centre is
    // 134; should the raw peak lie there too, it is given sample 134 - 47 = 87, at 0.696 s.
    const int64_t centre = std::clamp<int64_t>(best - lp_delay - hp_delay, 0, n - 1);
    const int64_t a = std::max<int64_t>(0, centre - 25), b = std::min<int64_t>(n - 1, centre + 25);
    double mean = 0;
    for (int64_t j = a; j <= b; ++j) mean += x[j];
    mean /= static_cast<double>(b - a + 1);
    int64_t r = centre;
    for (int64_t j = std::max<int64_t>(0, centre - 6); j <= std::min<int64_t>(n - 1, centre + 6); ++j)
      if (std::fabs(x[j] - mean) > std::fabs(x[r] - mean)) r = j;
    // Back on the samples' clock; a peak in the held values is none of theirs.
    const int64_t on = r - lead_in;
    if (on < first || on >= given) continue;
    const double t = static_cast<double>(on) * seconds_per_sample;
    // Moving to the raw peak can bring two detections close together. Dropping one less than 0.2 s
    // after the last kept also keeps the times in rising order, which disagreement and rr_figures
    // rely on.
    if (!times.empty() && t - times.back() < refractory / fs) continue;
    times.push_back(t);
  }
  return times;
}

// Needs beats in rising order of time and no two at the same time, since the rate divides by the
// interval. Beats at 0.8, 1.6 and 2.5 s give 800 and 900 ms: mean 850, SD 70.7 and RMSSD 100 ms.
// The mean rate is 60000 / 850 = 70.6, taken from the mean interval and not by averaging the
// rates.
RrFigures rr_figures(const std::vector<RhythmBeat>& beats, const RhythmStrip& strip, double from_s, double to_s) {
  RrFigures f;
  std::vector<double> start;
  const RhythmBeat* prev = nullptr;
  for (const RhythmBeat& b : beats) {
    if (b.time_s < from_s || b.time_s > to_s) continue;
    if (prev && !strip.crosses_gap(prev->time_s, b.time_s)) {
      const double rr = (b.time_s - prev->time_s) * 1000;
      f.rr_ms.push_back(rr);
      f.rate_bpm.push_back(60000 / rr);
      f.end_s.push_back(b.time_s);
      start.push_back(prev->time_s);
    }
    // Moves on even when a gap suppressed the interval, so the next one starts from the beat after
    // the gap. Beats outside the stretch never become prev, so no interval reaches across its
    // edges.
    prev = &b;
  }
  const std::size_t k = f.rr_ms.size();
  if (k >= 1) {
    const double mean = std::accumulate(f.rr_ms.begin(), f.rr_ms.end(), 0.0) / static_cast<double>(k);
    f.mean_ms = mean;
    f.mean_rate_bpm = 60000 / mean;
    if (k >= 2) {
      double ss = 0;
      for (double v : f.rr_ms) ss += (v - mean) * (v - mean);
      f.sd_ms = std::sqrt(ss / static_cast<double>(k - 1));
    }
  }
  // Successive differences only between intervals that share a beat.
  double sq = 0;
  int pairs = 0;
  for (std::size_t j = 1; j < k; ++j)
    if (start[j] == f.end_s[j - 1]) {
      sq += (f.rr_ms[j] - f.rr_ms[j - 1]) * (f.rr_ms[j] - f.rr_ms[j - 1]);
      ++pairs;
    }
  if (pairs > 0) f.rmssd_ms = std::sqrt(sq / pairs);
  return f;
}

std::string beat_source_text(BeatSource source) {
  return source == BeatSource::truth ? "beats from the truth file" : std::string("beats by the ") + rhythm_detector_name;
}

// Both lists must be in rising order. from then only moves forward, because a detection too early
// for this beat is too early for every later one. Truth beats choose in time order, each detection
// serves at most one, and on equal distance the earlier detection wins.
BeatDisagreement disagreement(const std::vector<RhythmBeat>& truth, const std::vector<double>& detected) {
  BeatDisagreement d;
  std::vector<bool> taken(detected.size(), false);
  std::size_t from = 0;
  for (const RhythmBeat& b : truth) {
    while (from < detected.size() && detected[from] < b.time_s - rhythm_match_s) ++from;
    std::size_t best = detected.size();
    for (std::size_t k = from; k < detected.size() && detected[k] <= b.time_s + rhythm_match_s; ++k)
      if (!taken[k] && (best == detected.size() || std::fabs(detected[k] - b.time_s) < std::fabs(detected[best] - b.time_s)))
        best = k;
    if (best == detected.size()) d.missed_s.push_back(b.time_s);
    else taken[best] = true;
  }
  for (std::size_t k = 0; k < detected.size(); ++k)
    if (!taken[k]) d.extra_s.push_back(detected[k]);
  return d;
}

namespace {

std::string id_text(const truth::FileId& id) {
  return std::to_string(id.bytes) + " bytes, FNV-1a " + truth::hex(id.fnv1a64);
}

}  // namespace

// The byte identity is compared first when the header has one; the record count is checked either
// way. why is written only when nothing is returned.
std::optional<TruthBeats> truth_beats(const std::vector<truth::RecordTruth>& truth, const truth::Header& header,
                                      const std::string& file, std::size_t records, const truth::FileId& id,
                                      int16_t leadz, std::string& why) {
  if (header.record_file && !(*header.record_file == id)) {
    why = "is the truth of another record file (" + id_text(*header.record_file) + "), not of " + file + " (" +
          id_text(id) + ")";
    return std::nullopt;
  }
  if (truth.size() != records) {
    why = "speaks for " + std::to_string(truth.size()) + " records, " + file + " holds " + std::to_string(records);
    return std::nullopt;
  }
  TruthBeats out;
  const auto want = static_cast<std::size_t>(lead_order(leadz));
  for (const truth::RecordTruth& r : truth) {
    RecordBeats rb;
    rb.index = r.index;
    // lead_count stands for no lead chosen yet. The wanted lead is used if the record has it,
    // otherwise the first one present. A record with no lead still adds an empty entry and its
    // start, so both lists keep one entry per record.
    std::size_t from = r.has_lead[want] ? want : truth::lead_count;
    for (std::size_t l = 0; from == truth::lead_count && l < truth::lead_count; ++l)
      if (r.has_lead[l]) from = l;
    if (from < truth::lead_count)
      for (const truth::Beat& b : r.leads[from]) rb.beats.push_back({b.r_time_s, b.type});
    out.records.push_back(std::move(rb));
    out.starts_s.push_back(r.start_s);
  }
  return out;
}

Rhythm rhythm(const std::vector<ecg>& records, int16_t leadz, double from_s, double to_s,
              const std::optional<std::vector<RecordBeats>>& truth, const std::vector<double>& starts_s) {
  Rhythm r;
  r.strip = join_records(records, leadz, starts_s);
  // The start is clamped first and then bounds the end from below, so a reversed or out-of-range
  // request becomes an empty or shortened stretch.
  r.from_s = std::clamp(from_s, 0.0, r.strip.seconds());
  r.to_s = std::clamp(to_s, r.from_s, r.strip.seconds());
  if (truth) {
    r.source = BeatSource::truth;
    for (const RecordBeats& rb : *truth) {
      if (rb.index < 0 || rb.index >= r.strip.records) continue;
      // Beats go where the strip puts the record, not where its start time says: a beat 0.5 s into
      // record 2 lies at 2 x 1.84 + 0.5 = 4.18 s. This keeps them over their samples even when the
      // recording has gaps.
      for (const RhythmBeat& b : rb.beats)
        r.beats.push_back({static_cast<double>(rb.index) * window_s + b.time_s, b.type});
    }
    std::stable_sort(r.beats.begin(), r.beats.end(),
                     [](const RhythmBeat& a, const RhythmBeat& b) { return a.time_s < b.time_s; });
    // A beat at a join is in both records' truth: once on the strip.
    std::vector<RhythmBeat> once;
    // A beat within 16 ms of the last one kept is the same beat seen from both sides of a join.
    // The stable sort before this lets the earlier entry, and so its type, win when the times are
    // equal.
    for (const RhythmBeat& b : r.beats)
      if (once.empty() || b.time_s - once.back().time_s > 2 * seconds_per_sample) once.push_back(b);
    r.beats = std::move(once);
    r.against_detector = disagreement(r.beats, pan_tompkins(r.strip.mv));
  } else {
    for (double t : pan_tompkins(r.strip.mv)) r.beats.push_back({t, "Q"});
  }
  r.rr = rr_figures(r.beats, r.strip, r.from_s, r.to_s);
  return r;
}

int RhythmPage::rows_per_lead() const {
  const double shown = rhythm.to_s - rhythm.from_s;
  // The 1e-9 stops rounding error from adding a nearly empty row: 20 s at 10 s a row is two rows,
  // 20.5 s is three. An empty stretch still has one.
  return std::max(1, static_cast<int>(std::ceil(shown / row_s - 1e-9)));
}

double rhythm_max_seconds(std::size_t leads, double mm_per_s) {
  if (leads == 0 || leads > static_cast<std::size_t>(rhythm_max_rows)) return 0;
  // Whole rows per lead by integer division: at 25 mm/s two leads get two rows each, 20 s, while
  // three get one each, 10 s. mm_per_s must be above zero.
  return static_cast<double>(rhythm_max_rows / static_cast<int>(leads)) * (rhythm_row_mm / mm_per_s);
}

namespace {

// The room the rows share on the page, mm, and what each row needs besides
// its grid: its title, its seconds and the room between rows; the first
// lead's rows also the beats' types above and the RR lines under (as
// ecg-tool draws them).
constexpr double rows_room_mm = 145.0, row_overhead_mm = 11.5, first_lead_extra_mm = 11.5;

double round_up_large(double mm) { return std::ceil(mm / large_mm - 1e-9) * large_mm; }

}  // namespace

RhythmPage rhythm_page(const std::vector<ecg>& records, const std::vector<int16_t>& leads, double from_s,
                       double seconds, const PaperChoice& choice, const std::optional<std::vector<RecordBeats>>& truth,
                       const std::vector<double>& starts_s) {
  RhythmPage page;
  page.leads = leads;
  const int16_t first = leads.empty() ? int16_t{1} : leads.front();
  page.rhythm = rhythm(records, first, from_s, from_s + seconds, truth, starts_s);
  for (int16_t l : leads) page.strips.push_back(l == first ? page.rhythm.strip : join_records(records, l, starts_s));

  Paper& p = page.paper;
  p.mm_per_s = choice.mm_per_s > 0 ? choice.mm_per_s : 25.0;
  page.row_s = rhythm_row_mm / p.mm_per_s;
  // 2 mm of paper, the pulse, 3 mm, then up to the next large line.
  p.t0_mm = round_up_large(2.0 + calibration_s * p.mm_per_s + 3.0);
  // At least one sample long, so an empty stretch still gives the paper a width. A stretch shorter
  // than a row narrows the paper: 4 s at 25 mm/s takes 100 mm before rounding.
  const double shown = std::max(page.rhythm.to_s - page.rhythm.from_s, seconds_per_sample);
  p.seconds = std::min(page.row_s, shown);
  p.width_mm = p.t0_mm + round_up_large(p.seconds * p.mm_per_s);

  const double from = page.rhythm.from_s, to = page.rhythm.to_s;
  // Starting from zero and the pulse height keeps the baseline and the calibration pulse inside
  // the range, whatever the trace does. All strips share the range, so one gain suits every lead.
  double lo = 0.0, hi = calibration_mv;
  for (const RhythmStrip& st : page.strips)
    for (auto n = static_cast<std::size_t>(std::ceil(from / seconds_per_sample - 1e-9));
         n < st.mv.size() && static_cast<double>(n) * seconds_per_sample <= to + 1e-9; ++n)
      if (std::isfinite(st.mv[n])) {
        lo = std::min(lo, st.mv[n]);
        hi = std::max(hi, st.mv[n]);
      }
  const int per_lead = page.rows_per_lead();
  const int rows = per_lead * static_cast<int>(std::max<std::size_t>(1, leads.size()));
  // Height left for each grid once titles and labels are paid for. Four leads of one row give (145
  // - 46 - 11.5) / 4 = 21.875 mm; one lead of four rows gives 13.25 mm, because each of its rows
  // carries the beat labels.
  const double room =
      std::min(strip_max_height_mm, (rows_room_mm - rows * row_overhead_mm - per_lead * first_lead_extra_mm) / rows);
  fit_gain(p, lo, hi, choice.mm_per_mv, room);
  return page;
}

std::vector<std::pair<int64_t, int64_t>> clipped_stretches(const RhythmStrip& s, const Paper& paper, double from_s,
                                                            double to_s) {
  std::vector<std::pair<int64_t, int64_t>> out;
  // Both ends of the stretch are included, b being one past the last sample. The 1e-9 absorbs
  // division error, so 0.8 s means sample 100 and not 101. from_s must not be negative, as a is
  // used as an index.
  const auto a = static_cast<int64_t>(std::ceil(from_s / seconds_per_sample - 1e-9));
  const auto b = std::min(static_cast<int64_t>(s.mv.size()), static_cast<int64_t>(std::floor(to_s / seconds_per_sample + 1e-9)) + 1);
  int64_t open = -1;
  for (int64_t n = a; n < b; ++n) {
    const double v = s.mv[static_cast<std::size_t>(n)];
    // NaN counts as inside the row, so an undrawn sample ends a clipped run instead of joining two
    // of them.
    const bool out_of_row = std::isfinite(v) && (v < paper.mv_low || v > paper.mv_high);
    if (out_of_row && open < 0) open = n;
    if (!out_of_row && open >= 0) {
      out.emplace_back(open, n);
      open = -1;
    }
  }
  if (open >= 0) out.emplace_back(open, b);
  return out;
}

std::string export_rhythm(const RhythmPage& page, Format format) {
  const auto num = [format](double v) { return export_number(v, format); };
  const Rhythm& r = page.rhythm;
  // The first record's sample 0 is never loaded: no row for it.
  const int64_t a = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(r.from_s / seconds_per_sample - 1e-9)));
  const int64_t b = std::min(static_cast<int64_t>(r.strip.mv.size()),
                             static_cast<int64_t>(std::floor(r.to_s / seconds_per_sample + 1e-9)) + 1);
  std::string out;
  if (format == Format::csv) {
    out = "i,time_s,record,j";
    for (int16_t l : page.leads) out += std::string(",") + lead_name(l) + "_mV";
    out += "\n";
    for (int64_t n = a; n < b; ++n) {
      out += std::to_string(n) + "," + num(static_cast<double>(n) * seconds_per_sample) + "," +
             std::to_string(n / samples_per_lead + 1) + "," + std::to_string(n % samples_per_lead);
      for (const RhythmStrip& st : page.strips) {
        const double v = st.mv[static_cast<std::size_t>(n)];
        out += "," + (std::isfinite(v) ? num(v) : std::string());
      }
      out += "\n";
    }
    return out;
  }
  text::JsonWriter w;
  // Writes an array by calling each for 0 to count - 1; a count of zero or less gives an empty
  // array, as happens when there are no records.
  const auto list = [&w](auto&& each, int64_t count) {
    w.begin_array();
    for (int64_t k = 0; k < count; ++k) each(k);
    w.end_array();
  };
  const auto of = [&](const std::vector<double>& v) {
    list([&](int64_t k) { w.number(num(v[static_cast<std::size_t>(k)])); }, static_cast<int64_t>(v.size()));
  };
  const auto opt = [&](const char* name, const std::optional<double>& v) { w.key(name).number(v ? num(*v) : "null"); };
  w.begin_object().key("from_s").number(num(r.from_s)).key("to_s").number(num(r.to_s)).key("i");
  list([&](int64_t k) { w.value(a + k); }, b - a);
  w.key("time_s");
  list([&](int64_t k) { w.number(num(static_cast<double>(a + k) * seconds_per_sample)); }, b - a);
  w.key("record");
  list([&](int64_t k) { w.value((a + k) / samples_per_lead + 1); }, b - a);
  w.key("leads").begin_object();
  for (std::size_t l = 0; l < page.strips.size(); ++l) {
    const RhythmStrip& st = page.strips[l];
    w.key(std::string(lead_name(page.leads[l])) + "_mV");
    list([&](int64_t k) { w.number(num(st.mv[static_cast<std::size_t>(a + k)])); }, b - a);
  }
  w.end_object().key("joins");
  // Joins and gaps are those of the whole strip, while the samples, beats and intervals cover only
  // the stretch, so a reader must match joins to i by value.
  list([&](int64_t k) { w.value(r.strip.joins[static_cast<std::size_t>(k)]); }, static_cast<int64_t>(r.strip.joins.size()));
  w.key("gaps");
  list([&](int64_t k) { w.value(static_cast<bool>(r.strip.gap[static_cast<std::size_t>(k)])); },
       static_cast<int64_t>(r.strip.gap.size()));
  w.key("beats_from").value(r.source == BeatSource::truth ? "truth" : "detector");
  w.key("detector").value(rhythm_detector_name);
  std::vector<double> times;
  std::vector<std::string> types;
  for (const RhythmBeat& bt : r.beats)
    if (bt.time_s >= r.from_s && bt.time_s <= r.to_s) {
      times.push_back(bt.time_s);
      types.push_back(bt.type);
    }
  w.key("beat_s");
  of(times);
  w.key("beat_type").raw(text::json_strings(types));
  // With a truth: where the detector disagrees, over the stretch.
  const auto inside = [&](const char* name, const std::vector<double>* v) {
    w.key(name);
    if (!v) {
      w.null();
      return;
    }
    std::vector<double> kept;
    for (double t : *v)
      if (t >= r.from_s && t <= r.to_s) kept.push_back(t);
    of(kept);
  };
  inside("detector_missed_s", r.against_detector ? &r.against_detector->missed_s : nullptr);
  inside("detector_extra_s", r.against_detector ? &r.against_detector->extra_s : nullptr);
  w.key("rr_ms");
  of(r.rr.rr_ms);
  w.key("rate_bpm");
  of(r.rr.rate_bpm);
  opt("rr_mean_ms", r.rr.mean_ms);
  opt("rr_sd_ms", r.rr.sd_ms);
  opt("rmssd_ms", r.rr.rmssd_ms);
  opt("mean_rate_bpm", r.rr.mean_rate_bpm);
  return w.end_object().end_line().take();
}

}  // namespace ecg::lab
