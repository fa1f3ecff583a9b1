#include "tools/synth/synth.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "tools/import/import.h"
#include "tools/import/resample.h"
#include "text/json.h"
#include "text/number.h"

namespace ecg::synth {

namespace {

// The model runs this long before the first record, so the base line and
// the first beats have settled and the converter has real samples on both
// sides of every value it keeps (it reaches 2 s each way).
constexpr double lead_in_s = 4.0;
constexpr double lead_out_s = 4.0;
constexpr int64_t block_records = 64;

// Reads the truth of each beat off the model's output: each lead's R is the
// largest sample around its R wave's centre (within 2 sd), refined by a
// parabola through it and its neighbours; the QRS onset and end are the
// shape's, half its width each side of the beat's R event.
class Tracker {
 public:
  Tracker(Model& m, double end_s) : model_(m), end_s_(end_s) {}

  // Samples v[lead][0 .. n-1] at t0, t0 + 1 ms, ...
  void block(double t0, std::size_t n, const std::array<const double*, lead_count>& v) {
    const double t_last = t0 + static_cast<double>(n - 1) * model_step_s;
    auto& infos = model_.beats();
    while (!infos.empty() && window_start(infos.front()) - 2 * model_step_s <= t_last) {
      open_.push_back({infos.front(), {}});
      const double r = infos.front().beat.r_s;
      infos.pop_front();
      if (r >= 0 && r < end_s_) {
        if (beats_ == 0) first_r_ = r;
        last_r_ = r;
        ++beats_;
      }
    }
    for (std::size_t k = 0; k < open_.size();) {
      Open& o = open_[k];
      bool done = true;
      for (std::size_t l = 0; l < static_cast<std::size_t>(lead_count); ++l) {
        const double c = o.info.r_centre_s[l], reach = 2 * o.info.r_sd_s[l] + 1.5 * model_step_s;
        const double i0 = std::max(0.0, std::ceil((c - reach - t0) / model_step_s));
        const double i1 = std::min(static_cast<double>(n - 1), std::floor((c + reach - t0) / model_step_s));
        for (auto i = static_cast<std::size_t>(i0); static_cast<double>(i) <= i1; ++i)
          o.seen[l].push_back({t0 + static_cast<double>(i) * model_step_s, v[l][i]});
        if (c + reach > t_last) done = false;
      }
      if (!done) {
        ++k;
        continue;
      }
      finish(o);
      open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }

  // Finished beats of each lead, in order, on the model's clock.
  std::array<std::deque<truth::Beat>, lead_count>& ready() { return ready_; }
  std::optional<double> mean_rate() const { return truth::mean_rate(first_r_, last_r_, beats_); }

 private:
  struct Open {
    BeatInfo info;
    std::array<std::vector<std::pair<double, double>>, lead_count> seen;
  };

  static double window_start(const BeatInfo& b) {
    double s = std::numeric_limits<double>::infinity();
    for (int l = 0; l < lead_count; ++l)
      s = std::min(s, b.r_centre_s[static_cast<std::size_t>(l)] - 2 * b.r_sd_s[static_cast<std::size_t>(l)]);
    return s;
  }

  void finish(const Open& o) {
    for (int l = 0; l < lead_count; ++l) {
      const auto& s = o.seen[static_cast<std::size_t>(l)];
      if (s.size() < 3) continue;
      // The largest sample inside the window (the first and last seen are
      // its neighbours only).
      std::size_t best = 1;
      for (std::size_t k = 2; k + 1 < s.size(); ++k)
        if (s[k].second > s[best].second) best = k;
      const double ym = s[best - 1].second, y0 = s[best].second, yp = s[best + 1].second;
      const double den = ym - 2 * y0 + yp;
      double d = den < 0 ? 0.5 * (ym - yp) / den : 0.0;
      d = std::clamp(d, -0.5, 0.5);
      truth::Beat b;
      b.r_time_s = s[best].first + d * model_step_s;
      b.r_amplitude_mv = y0 - 0.25 * (ym - yp) * d;
      b.qrs_onset_s = o.info.onset_s;
      b.qrs_end_s = o.info.end_s;
      b.type = o.info.beat.type == BeatType::ventricular ? "V" : "N";
      ready_[static_cast<std::size_t>(l)].push_back(b);
    }
  }

  Model& model_;
  double end_s_;
  std::vector<Open> open_;
  std::array<std::deque<truth::Beat>, lead_count> ready_;
  double first_r_ = 0, last_r_ = 0;
  int64_t beats_ = 0;
};

// The model's four leads as a recording at 1000 Hz, made as the converter
// reads it. Each lead is read forward by its own converter; samples are
// kept from the earliest any of them still needs.
class ModelSource final : public import::Source {
 public:
  ModelSource(Model& m, Tracker& tracker, int64_t length) : model_(m), tracker_(tracker), length_(length) {
    for (int l = 0; l < lead_count; ++l) signals_.push_back({truth::lead_names[l], "mV", model_rate_hz});
  }
  const std::string& where() const override { return where_; }
  const std::vector<import::SignalInfo>& signals() const override { return signals_; }
  const import::PatientInfo& patient() const override { return patient_; }
  import::Result<int64_t> length_of(int) const override { return length_; }
  std::vector<std::string> files_of(int) const override { return {}; }

  import::Result<std::vector<double>> read(int signal, int64_t first, int64_t count) override {
    const auto li = static_cast<std::size_t>(signal);
    if (first < base_ || count < 0 || first + count > length_)
      return import::data_error(where_, "model read out of order");
    make_until(first + count);
    const auto& b = buf_[li];
    std::vector<double> out(b.begin() + (first - base_), b.begin() + (first + count - base_));
    read_to_[li] = std::max(read_to_[li], first + count);
    // Samples every converter has read are dropped now and then.
    const int64_t keep = *std::min_element(read_to_.begin(), read_to_.end());
    if (keep - base_ > (int64_t{1} << 18)) {
      for (auto& lead : buf_) lead.erase(lead.begin(), lead.begin() + (keep - base_));
      base_ = keep;
    }
    return out;
  }

  // Runs the model up to sample `n` (exclusive), a block at a time.
  void make_until(int64_t n) {
    constexpr int64_t block = 4096;
    while (made_ < n) {
      const int64_t m = std::min(block, length_ - made_);
      const double t0 = model_.time();
      const std::size_t at = buf_[0].size();
      model_.run(m, buf_);
      std::array<const double*, lead_count> v{};
      for (std::size_t l = 0; l < static_cast<std::size_t>(lead_count); ++l) v[l] = buf_[l].data() + at;
      tracker_.block(t0, static_cast<std::size_t>(m), v);
      made_ += m;
    }
  }

 private:
  Model& model_;
  Tracker& tracker_;
  int64_t length_;
  std::string where_ = "synth";
  std::vector<import::SignalInfo> signals_;
  import::PatientInfo patient_;
  std::array<std::vector<double>, lead_count> buf_;
  std::array<int64_t, lead_count> read_to_{};
  int64_t base_ = 0, made_ = 0;
};

std::string fixed(double v, int decimals) { return text::trimmed(v, decimals); }

}  // namespace

Settings defaults(const Preset& p) {
  Settings s;
  s.preset = &p;
  s.rate_bpm = p.rate_bpm;
  s.rate_sd_bpm = p.rate_sd_bpm;
  s.qrs_width_s = p.qrs_width_s;
  s.name = p.name;
  s.age = p.age;
  s.sex = p.sex;
  return s;
}

std::string settings_json(const Settings& s) {
  text::JsonWriter w;
  w.begin_object().key("generator").value("ecg-tool synth").key("model").value("McSharry, Clifford, Tarassenko and Smith 2003");
  w.key("preset").value(s.preset ? s.preset->key : "").key("rate_bpm").number(fixed(s.rate_bpm, 3));
  w.key("rate_sd_bpm").number(fixed(s.rate_sd_bpm, 3)).key("qrs_width_s").number(fixed(s.qrs_width_s, 4));
  w.key("records").value(s.records).key("seed").value(s.seed).key("name").value(s.name).key("age").value(s.age);
  w.key("sex").value(std::string(1, s.sex)).key("sample_rate_hz").value(125).key("model_rate_hz").value(1000);
  return w.end_object().take();
}

std::optional<double> generate(const Settings& s, const RecordSink& each, std::string& why, int64_t* held_beats,
                               int64_t* beats) {
  const Preset& p = *s.preset;
  RhythmSettings rs;
  rs.kind = p.rhythm;
  rs.rate_bpm = s.rate_bpm;
  rs.rate_sd_bpm = s.rate_sd_bpm;
  rs.seed = s.seed;
  // One premature beat in each record, its whole complex inside it.
  rs.pvc_window_s = import::window_s;
  Random start(s.seed ^ 0x5851f42d4c957f2dULL);
  rs.first_r_s = -lead_in_s + 0.4 + start.uniform() * 60.0 / s.rate_bpm;
  Rhythm rhythm(rs);
  const BeatShape normal = p.normal(s.qrs_width_s);
  const BeatShape ventricular = p.ventricular();
  Extras x;
  x.fib_mv = p.fib_mv;
  x.seed = s.seed;
  Model model(rhythm, normal, ventricular, p.gain, x, -lead_in_s);

  const int64_t outputs = s.records * samples_per_lead;
  const double span_s = static_cast<double>(outputs) / import::record_rate_hz;
  Tracker tracker(model, span_s);
  const auto length = static_cast<int64_t>(std::ceil((lead_in_s + span_s + lead_out_s) * model_rate_hz));
  ModelSource source(model, tracker, length);
  std::array<std::unique_ptr<import::Resampler>, lead_count> leads;
  for (int l = 0; l < lead_count; ++l) {
    auto r = import::Resampler::open(source, l, lead_in_s, outputs);
    if (!r) {
      why = r.error().message;
      return std::nullopt;
    }
    leads[static_cast<std::size_t>(l)] = std::move(*r);
  }

  ecg record;
  record.set_name(s.name);
  record.age = static_cast<int16_t>(s.age);
  record.sex = s.sex;
  std::array<std::vector<double>, lead_count> values;
  for (int64_t k0 = 0; k0 < s.records; k0 += block_records) {
    const int64_t n = std::min(block_records, s.records - k0);
    for (int l = 0; l < lead_count; ++l) {
      auto& v = values[static_cast<std::size_t>(l)];
      v.clear();
      if (auto e = leads[static_cast<std::size_t>(l)]->next(n * samples_per_lead, v)) {
        why = e->message;
        return std::nullopt;
      }
    }
    for (int64_t w = 0; w < n; ++w) {
      const int64_t k = k0 + w;
      for (int l = 0; l < lead_count; ++l) {
        Lead& lead = l == 0 ? record.l2 : l == 1 ? record.v1 : l == 2 ? record.v4 : record.v6;
        lead.count = samples_per_lead;
        const auto& v = values[static_cast<std::size_t>(l)];
        for (int i = 0; i < samples_per_lead; ++i)
          lead.samples[static_cast<std::size_t>(i)] =
              import::to_units(v[static_cast<std::size_t>(w * samples_per_lead + i)]);
      }
      // Every beat of this record has been read off once the model is past
      // its end by more than any R window reaches.
      const double start_s = static_cast<double>(k) * import::window_s;
      const double end_s = start_s + import::window_s;
      source.make_until(std::min(length, static_cast<int64_t>(std::ceil((lead_in_s + end_s + 0.5) * model_rate_hz))));
      truth::RecordTruth t;
      t.index = k;
      t.start_s = start_s;
      t.has_lead.fill(true);
      for (int l = 0; l < lead_count; ++l) {
        auto& q = tracker.ready()[static_cast<std::size_t>(l)];
        while (!q.empty() && q.front().r_time_s < end_s) {
          truth::Beat b = q.front();
          q.pop_front();
          if (b.r_time_s < start_s) continue;  // before the first record
          b.r_time_s -= start_s;
          *b.qrs_onset_s -= start_s;
          *b.qrs_end_s -= start_s;
          t.leads[static_cast<std::size_t>(l)].push_back(b);
        }
      }
      if (!each(record, t, why)) return std::nullopt;
    }
  }
  if (held_beats) *held_beats = rhythm.held_beats();
  if (beats) *beats = rhythm.beats();
  return tracker.mean_rate();
}

}  // namespace ecg::synth
