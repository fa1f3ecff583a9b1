// The importer's conversion of a recording already opened: the leads
// chosen, each resampled to 125 Hz and cut into records. Apart from the
// opening of files, so that the page's import module builds it alone.
#include <cmath>
#include <future>
#include <limits>
#include <sstream>
#include <utility>

#include "tools/import/import.h"
#include "tools/import/resample.h"

namespace ecg::import {

namespace {

std::string label_list(const std::vector<SignalInfo>& signals) {
  std::string out;
  for (std::size_t i = 0; i < signals.size() && i < 24; ++i) {
    if (i) out += ", ";
    out += signals[i].label.empty() ? "(unlabelled)" : printable(signals[i].label);
  }
  if (signals.size() > 24) out += ", ...";
  return out;
}

std::string number(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

std::string seconds(double s) { return number(s) + " s"; }

}  // namespace

int16_t to_units(double mv) {
  const double u = std::round(mv * units_per_mv);
  if (std::isnan(u)) return 0;
  if (u >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (u <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(u);
}

Result<LeadSignals> choose_leads(const std::vector<SignalInfo>& signals,
                                 const std::array<std::optional<std::string>, lead_count>& given,
                                 const std::string& where) {
  LeadSignals chosen;
  chosen.fill(no_signal);
  std::vector<bool> taken(signals.size(), false);
  for (int l = 0; l < lead_count; ++l) {
    if (!given[static_cast<std::size_t>(l)]) continue;
    const std::string want = lower(trim(*given[static_cast<std::size_t>(l)]));
    for (std::size_t s = 0; s < signals.size(); ++s)
      if (lower(signals[s].label) == want) {
        chosen[static_cast<std::size_t>(l)] = static_cast<int>(s);
        taken[s] = true;
        break;
      }
    if (chosen[static_cast<std::size_t>(l)] == no_signal)
      return data_error(where, "no signal labelled '" + *given[static_cast<std::size_t>(l)] + "' for --lead " +
                                   lead_keys[l] + " (signals: " + label_list(signals) + ")");
  }
  for (int l = 0; l < lead_count; ++l) {
    if (chosen[static_cast<std::size_t>(l)] != no_signal) continue;
    for (std::size_t s = 0; s < signals.size(); ++s)
      if (!taken[s] && lead_of_label(signals[s].label) == l) {
        chosen[static_cast<std::size_t>(l)] = static_cast<int>(s);
        taken[s] = true;
        break;
      }
  }
  bool any = false;
  for (int s : chosen) any = any || s != no_signal;
  if (!any)
    return data_error(where, "no lead named ii, v1, v4 or v6 (signals: " + label_list(signals) +
                                 "); name one with --lead ii=LABEL");
  for (int l = 0; l < lead_count; ++l) {
    const int s = chosen[static_cast<std::size_t>(l)];
    if (s == no_signal) continue;
    const SignalInfo& info = signals[static_cast<std::size_t>(s)];
    if (!mv_per_physical_unit(info.units))
      return data_error(where, "signal " + printable(info.label) + " (for lead " + lead_keys[l] + ") is in '" +
                                   printable(info.units) + "', not a voltage unit");
  }
  return chosen;
}

Result<Imported> convert_source(Source& src, const Options& o,
                                const std::function<std::optional<Error>(const Imported&)>& ready,
                                const RecordSink& each) {
  auto chosen = is_text_source(src) ? text_leads(src, o.text, o.leads) : choose_leads(src.signals(), o.leads, src.where());
  if (!chosen) return chosen.error();

  Imported im;
  im.signals = *chosen;
  im.inputs.push_back(o.input);
  // The recording ends where the shortest chosen signal ends.
  double duration = std::numeric_limits<double>::infinity();
  for (int l = 0; l < lead_count; ++l) {
    const int s = im.signals[static_cast<std::size_t>(l)];
    if (s == no_signal) continue;
    const SignalInfo& info = src.signals()[static_cast<std::size_t>(s)];
    // A rate out of the converters' range would also make the duration
    // meaningless (a tiny one overflows any count of windows).
    if (!(info.rate_hz >= min_rate_hz && info.rate_hz <= max_rate_hz))
      return data_error(src.where(), "signal " + printable(info.label) + " is sampled at " +
                                         number(info.rate_hz) + " Hz; 0.49 to 32000 Hz can be converted");
    auto len = src.length_of(s);
    if (!len) return len.error();
    im.labels[static_cast<std::size_t>(l)] = info.label;
    duration = std::min(duration, static_cast<double>(*len) / info.rate_hz);
  }
  // Every file of the recording is guarded, read or not.
  for (std::size_t s = 0; s < src.signals().size(); ++s)
    for (const std::string& f : src.files_of(static_cast<int>(s))) im.inputs.push_back(f);
  // A hair of tolerance so that a recording of exactly k windows keeps its last.
  const double room = (duration - o.start_s) / window_s + 1e-9;
  const auto available = room >= 1 ? static_cast<int64_t>(std::floor(std::min(room, 0x1p62))) : int64_t{0};
  if (available == 0)
    return data_error(src.where(), "no complete " + seconds(window_s) + " window from " + seconds(o.start_s) +
                                       " (the recording lasts " + seconds(duration) + ")");
  im.windows = o.windows ? std::min(*o.windows, available) : available;

  const PatientInfo& p = src.patient();
  im.name = fit_name(o.name ? *o.name : p.name.value_or("Unknown"));
  im.age = o.age ? *o.age : p.age.value_or(0);
  im.sex = o.sex ? *o.sex : p.sex.value_or(' ');
  if (ready)
    if (auto e = ready(im)) return *e;

  // The leads share the one reader, on threads or not (the bytes read for
  // one lead serve the others, and an EDF file is opened once).
  std::array<std::unique_ptr<Resampler>, lead_count> leads;
  std::array<double, lead_count> mv{};
  int used = 0;
  for (int l = 0; l < lead_count; ++l) {
    const int s = im.signals[static_cast<std::size_t>(l)];
    if (s == no_signal) continue;
    ++used;
    mv[static_cast<std::size_t>(l)] = *mv_per_physical_unit(src.signals()[static_cast<std::size_t>(s)].units);
    // Text recordings take the converter the page has too, so that both
    // make the same record file of the same lines.
    auto r = Resampler::open(src, s, o.start_s, im.windows * samples_per_lead,
                             is_text_source(src) ? Resampling::portable : Resampling::fast);
    if (!r) return r.error();
    leads[static_cast<std::size_t>(l)] = std::move(*r);
  }
  // Two blocks of records: on threads, the leads fill one while the
  // records of the other are handed on.
  std::array<std::vector<ecg>, 2> blocks;
  for (auto& block : blocks) {
    block.resize(static_cast<std::size_t>(std::min(block_windows, im.windows)));
    for (ecg& r : block) {
      r.set_name(im.name);
      r.age = static_cast<int16_t>(im.age);
      r.sex = im.sex;
    }
  }
  std::array<std::vector<double>, lead_count> values;
  // Lead l of the next n windows into `block`.
  auto convert = [&](int l, int64_t n, std::vector<ecg>* block) -> std::optional<Error> {
    std::vector<double>& v = values[static_cast<std::size_t>(l)];
    v.clear();
    if (auto e = leads[static_cast<std::size_t>(l)]->next(n * samples_per_lead, v)) return e;
    const double scale = mv[static_cast<std::size_t>(l)];
    for (int64_t w = 0; w < n; ++w) {
      ecg& r = (*block)[static_cast<std::size_t>(w)];
      Lead& out = lead(r, l + 1);
      out.count = samples_per_lead;
      for (int i = 0; i < samples_per_lead; ++i)
        out.samples[static_cast<std::size_t>(i)] = to_units(v[static_cast<std::size_t>(w * samples_per_lead + i)] * scale);
    }
    return std::nullopt;
  };
  auto hand_on = [&](const std::vector<ecg>& block, int64_t n) -> std::optional<Error> {
    for (int64_t w = 0; w < n; ++w)
      if (auto e = each(block[static_cast<std::size_t>(w)])) return e;
    return std::nullopt;
  };
  const bool parallel = o.threads > 1 && used > 1;
  int64_t pending = 0;  // records of the other block not yet handed on
  int cur = 0;
  for (int64_t w0 = 0; w0 < im.windows; w0 += block_windows) {
    const int64_t n = std::min(block_windows, im.windows - w0);
    std::vector<ecg>* block = &blocks[static_cast<std::size_t>(cur)];
    if (parallel) {
      // Each lead fills its own part of the records.
      std::array<std::future<std::optional<Error>>, lead_count> done;
      for (int l = 0; l < lead_count; ++l)
        if (leads[static_cast<std::size_t>(l)])
          done[static_cast<std::size_t>(l)] = std::async(std::launch::async, convert, l, n, block);
      std::optional<Error> first = hand_on(blocks[static_cast<std::size_t>(1 - cur)], pending);
      for (auto& f : done)
        if (f.valid()) {
          auto e = f.get();
          if (e && !first) first = e;
        }
      if (first) return *first;
      pending = n;
      cur = 1 - cur;
    } else {
      for (int l = 0; l < lead_count; ++l)
        if (leads[static_cast<std::size_t>(l)])
          if (auto e = convert(l, n, block)) return *e;
      if (auto e = hand_on(*block, n)) return *e;
    }
  }
  if (auto e = hand_on(blocks[static_cast<std::size_t>(1 - cur)], pending)) return *e;
  return im;
}

}  // namespace ecg::import
