#include "tools/truth/truth.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "text/json.h"
#include "text/number.h"

namespace ecg::truth {

namespace {

constexpr double record_s = 230 * 0.008;

}  // namespace

bool Writer::begin(const std::string& source_json) {
  return std::fprintf(f_, "{\"source\":%s,\n\"records\":[", source_json.c_str()) > 0;
}

bool Writer::record(const RecordTruth& r) {
  std::string line = written_ ? ",\n" : "\n";
  line += "{\"index\":" + std::to_string(r.index) + ",\"start_s\":" + text::trimmed(r.start_s, 4) + ",\"leads\":{";
  bool first_lead = true;
  for (int l = 0; l < lead_count; ++l) {
    if (!r.has_lead[static_cast<std::size_t>(l)]) continue;
    line += first_lead ? "" : ",";
    first_lead = false;
    line += std::string("\"") + lead_names[l] + "\":[";
    bool first = true;
    for (const Beat& b : r.leads[static_cast<std::size_t>(l)]) {
      line += first ? "{" : ",{";
      first = false;
      line += "\"r_time_s\":" + text::trimmed(b.r_time_s, 4);
      if (b.r_amplitude_mv) line += ",\"r_amplitude_mv\":" + text::trimmed(*b.r_amplitude_mv, 4);
      if (b.qrs_onset_s) line += ",\"qrs_onset_s\":" + text::trimmed(*b.qrs_onset_s, 4);
      if (b.qrs_end_s) line += ",\"qrs_end_s\":" + text::trimmed(*b.qrs_end_s, 4);
      line += ",\"type\":" + text::json_string(b.type) + "}";
    }
    line += "]";
  }
  line += "}}";
  ++written_;
  return std::fwrite(line.data(), 1, line.size(), f_) == line.size();
}

bool Writer::finish(std::optional<double> mean_rate_bpm) {
  const std::string rate = mean_rate_bpm ? text::trimmed(*mean_rate_bpm, 3) : "null";
  return std::fprintf(f_, "\n],\n\"mean_rate_bpm\":%s}\n", rate.c_str()) > 0;
}

std::optional<double> mean_rate(double first_s, double last_s, int64_t beats) {
  if (beats < 2 || !(last_s > first_s)) return std::nullopt;
  return 60.0 * static_cast<double>(beats - 1) / (last_s - first_s);
}

namespace {

using nlohmann::json;

bool number_at(const json& o, const char* key, std::optional<double>& v, bool required, std::string& why) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) {
    if (required) why = std::string("has no ") + key;
    return !required;
  }
  if (!it->is_number() || !std::isfinite(it->get<double>())) {
    why = std::string(key) + " is not a number";
    return false;
  }
  v = it->get<double>();
  return true;
}

}  // namespace

std::optional<Truth> parse(const std::string& text, std::string& why) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    why = "not JSON";
    return std::nullopt;
  }
  if (!doc.is_object() || !doc.contains("records") || !doc["records"].is_array()) {
    why = "not a truth file (no \"records\" list)";
    return std::nullopt;
  }
  Truth t;
  const json& records = doc["records"];
  for (std::size_t k = 0; k < records.size(); ++k) {
    const json& rj = records[k];
    const std::string at = "record " + std::to_string(k);
    if (!rj.is_object() || !rj.contains("leads") || !rj["leads"].is_object()) {
      why = at + ": has no \"leads\" object";
      return std::nullopt;
    }
    RecordTruth r;
    r.index = static_cast<int64_t>(k);
    std::optional<double> start;
    if (!number_at(rj, "start_s", start, false, why)) {
      why = at + ": " + why;
      return std::nullopt;
    }
    // Without it, records are taken to follow one another.
    r.start_s = start.value_or(static_cast<double>(k) * record_s);
    for (auto it = rj["leads"].begin(); it != rj["leads"].end(); ++it) {
      int l = 0;
      while (l < lead_count && it.key() != lead_names[l]) ++l;
      if (l == lead_count) {
        why = at + ": no lead named " + it.key() + " (II, V1, V4 or V6)";
        return std::nullopt;
      }
      if (!it->is_array()) {
        why = at + ": lead " + it.key() + " is not a list of beats";
        return std::nullopt;
      }
      const auto li = static_cast<std::size_t>(l);
      r.has_lead[li] = true;
      for (std::size_t b = 0; b < it->size(); ++b) {
        const json& bj = (*it)[b];
        const std::string where = at + ": lead " + it.key() + ": beat " + std::to_string(b) + " ";
        if (!bj.is_object()) {
          why = where + "is not an object";
          return std::nullopt;
        }
        Beat beat;
        std::optional<double> rt;
        if (!number_at(bj, "r_time_s", rt, true, why) || !number_at(bj, "r_amplitude_mv", beat.r_amplitude_mv, false, why) ||
            !number_at(bj, "qrs_onset_s", beat.qrs_onset_s, false, why) ||
            !number_at(bj, "qrs_end_s", beat.qrs_end_s, false, why)) {
          why = where + why;
          return std::nullopt;
        }
        beat.r_time_s = *rt;
        if (bj.contains("type") && bj["type"].is_string()) beat.type = bj["type"].get<std::string>();
        r.leads[li].push_back(std::move(beat));
      }
    }
    t.records.push_back(std::move(r));
  }
  std::optional<double> rate;
  if (number_at(doc, "mean_rate_bpm", rate, false, why)) t.mean_rate_bpm = rate;
  why.clear();
  return t;
}

std::optional<Truth> read(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot open for reading";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) {
    why = "cannot read";
    return std::nullopt;
  }
  return parse(text.str(), why);
}

}  // namespace ecg::truth
