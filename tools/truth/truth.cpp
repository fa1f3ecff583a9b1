#include "tools/truth/truth.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <streambuf>
#include <fstream>
#include <sstream>

#include "text/json.h"
#include "text/number.h"

namespace ecg::truth {

namespace {

constexpr double record_s = 230 * 0.008;

}  // namespace

void FileId::add(const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t k = 0; k < n; ++k) fnv1a64 = (fnv1a64 ^ p[k]) * 0x100000001b3ull;
  bytes += n;
}

std::string hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::optional<FileId> identify(const std::string& path, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    why = "cannot open for reading";
    return std::nullopt;
  }
  FileId id;
  std::array<char, 1 << 16> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) id.add(buf.data(), n);
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) {
    why = "cannot read";
    return std::nullopt;
  }
  return id;
}

bool Writer::flush() {
  const std::string done = json_.take();
  return std::fwrite(done.data(), 1, done.size(), f_) == done.size();
}

bool Writer::begin(const std::string& source_json) {
  json_.begin_object().key("format").value(format_version).key("source").raw(source_json);
  json_.newline().key("records").begin_array();
  return flush();
}

bool Writer::record(const RecordTruth& r) {
  json_.newline().begin_object().key("index").value(r.index).key("record").value(r.index + 1);
  json_.key("start_s").number(text::trimmed(r.start_s, 4)).key("annotated").value(r.annotated);
  json_.key("leads").begin_object();
  for (int l = 0; l < lead_count; ++l) {
    if (!r.has_lead[static_cast<std::size_t>(l)]) continue;
    json_.key(lead_names[l]).begin_array();
    for (const Beat& b : r.leads[static_cast<std::size_t>(l)]) {
      json_.begin_object().key("r_time_s").number(text::trimmed(b.r_time_s, 4));
      if (b.r_amplitude_mv) json_.key("r_amplitude_mv").number(text::trimmed(*b.r_amplitude_mv, 4));
      if (b.qrs_onset_s) json_.key("qrs_onset_s").number(text::trimmed(*b.qrs_onset_s, 4));
      if (b.qrs_end_s) json_.key("qrs_end_s").number(text::trimmed(*b.qrs_end_s, 4));
      json_.key("type").value(b.type).end_object();
    }
    json_.end_array();
  }
  json_.end_object().end_object();
  return flush();
}

bool Writer::finish(std::optional<double> mean_rate_bpm, std::optional<FileId> record_file) {
  json_.newline().end_array().newline().key("mean_rate_bpm");
  json_.number(mean_rate_bpm ? text::trimmed(*mean_rate_bpm, 3) : "null");
  if (record_file) {
    json_.newline().key("record_file").begin_object().key("bytes").value(record_file->bytes);
    json_.key("fnv1a64").value(hex(record_file->fnv1a64)).end_object();
  }
  json_.end_object().end_line();
  return flush();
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

namespace {

// Reads from a file at most `limit` bytes, then ends as if the file did.
class CappedBuf : public std::streambuf {
 public:
  CappedBuf(std::streambuf* from, uint64_t limit) : from_(from), left_(limit) {}
  bool over() const { return over_; }

 protected:
  int_type underflow() override {
    if (left_ == 0) {
      if (from_->sgetc() != traits_type::eof()) over_ = true;
      return traits_type::eof();
    }
    const std::streamsize want = static_cast<std::streamsize>(std::min<uint64_t>(left_, buf_.size()));
    const std::streamsize got = from_->sgetn(buf_.data(), want);
    if (got <= 0) return traits_type::eof();
    left_ -= static_cast<uint64_t>(got);
    setg(buf_.data(), buf_.data(), buf_.data() + got);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  std::streambuf* from_;
  uint64_t left_;
  bool over_ = false;
  std::array<char, 1 << 16> buf_;
};

// A record that is not one, thrown out of the parser's callback.
struct Refused {
  std::string why;
};

std::string size_text(uint64_t bytes) {
  if (bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

RecordTruth record_of(const json& rj, int64_t k) {
  const std::string at = "record " + std::to_string(k);
  if (!rj.is_object() || !rj.contains("leads") || !rj["leads"].is_object()) throw Refused{at + ": has no \"leads\" object"};
  RecordTruth r;
  r.index = k;
  std::string why;
  std::optional<double> start;
  if (!number_at(rj, "start_s", start, false, why)) throw Refused{at + ": " + why};
  // Without it, records are taken to follow one another.
  r.start_s = start.value_or(static_cast<double>(k) * record_s);
  if (auto it = rj.find("annotated"); it != rj.end() && !it->is_null()) {
    if (!it->is_boolean()) throw Refused{at + ": annotated is not true or false"};
    r.annotated = it->get<bool>();
  }
  for (auto it = rj["leads"].begin(); it != rj["leads"].end(); ++it) {
    int l = 0;
    while (l < lead_count && it.key() != lead_names[l]) ++l;
    if (l == lead_count) throw Refused{at + ": no lead named " + it.key() + " (II, V1, V4 or V6)"};
    if (!it->is_array()) throw Refused{at + ": lead " + it.key() + " is not a list of beats"};
    const auto li = static_cast<std::size_t>(l);
    r.has_lead[li] = true;
    for (std::size_t b = 0; b < it->size(); ++b) {
      const json& bj = (*it)[b];
      const std::string where = at + ": lead " + it.key() + ": beat " + std::to_string(b) + " ";
      if (!bj.is_object()) throw Refused{where + "is not an object"};
      Beat beat;
      std::optional<double> rt;
      if (!number_at(bj, "r_time_s", rt, true, why) || !number_at(bj, "r_amplitude_mv", beat.r_amplitude_mv, false, why) ||
          !number_at(bj, "qrs_onset_s", beat.qrs_onset_s, false, why) ||
          !number_at(bj, "qrs_end_s", beat.qrs_end_s, false, why))
        throw Refused{where + why};
      beat.r_time_s = *rt;
      if (bj.contains("type") && bj["type"].is_string()) beat.type = bj["type"].get<std::string>();
      r.leads[li].push_back(std::move(beat));
    }
  }
  return r;
}

void read_header(const json& doc, Header& h) {
  std::string why;
  if (auto it = doc.find("format"); it != doc.end()) {
    if (!it->is_number_integer() || it->get<int64_t>() < 1) throw Refused{"format is not a version number"};
    if (it->get<int64_t>() > format_version)
      throw Refused{"is truth format " + std::to_string(it->get<int64_t>()) + ", newer than this program reads (" +
                    std::to_string(format_version) + ")"};
    h.format = static_cast<int>(it->get<int64_t>());
  }
  std::optional<double> rate;
  if (number_at(doc, "mean_rate_bpm", rate, false, why)) h.mean_rate_bpm = rate;
  if (auto it = doc.find("record_file"); it != doc.end() && !it->is_null()) {
    const json& f = *it;
    auto bytes = f.is_object() ? f.find("bytes") : f.end();
    auto hash = f.is_object() ? f.find("fnv1a64") : f.end();
    if (!f.is_object() || bytes == f.end() || !bytes->is_number_unsigned() || hash == f.end() || !hash->is_string() ||
        hash->get<std::string>().size() != 16 ||
        hash->get<std::string>().find_first_not_of("0123456789abcdef") != std::string::npos)
      throw Refused{"record_file is not {\"bytes\":N,\"fnv1a64\":\"16 hex digits\"}"};
    FileId id;
    id.bytes = bytes->get<uint64_t>();
    id.fnv1a64 = std::stoull(hash->get<std::string>(), nullptr, 16);
    h.record_file = id;
  }
}

}  // namespace

bool stream(std::istream& in, uint64_t max_bytes, const RecordSink& on_record, Header& header, std::string& why) {
  CappedBuf buf(in.rdbuf(), max_bytes);
  std::istream capped(&buf);
  header = Header{};
  std::string key;  // the member of the document being read
  bool in_records = false, saw_records = false;
  int64_t k = 0;
  // Each record is built by the parser, handed on and dropped at its end;
  // only the document's other members stay.
  const json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key) key = parsed.get<std::string>();
    if (depth == 1 && key == "records" && event == json::parse_event_t::array_start) in_records = saw_records = true;
    if (depth == 1 && event == json::parse_event_t::array_end) in_records = false;
    if (in_records && depth == 2 &&
        (event == json::parse_event_t::object_end || event == json::parse_event_t::array_end ||
         event == json::parse_event_t::value)) {
      std::string w;
      if (!on_record(record_of(parsed, k++), w)) throw Refused{w};
      return false;
    }
    return true;
  };
  json doc;
  try {
    doc = json::parse(capped, cb);
  } catch (const json::parse_error& e) {
    if (buf.over()) why = "is more than " + size_text(max_bytes) + " (--max-size to allow more)";
    else why = "not JSON (at byte " + std::to_string(e.byte) + ")";
    return false;
  } catch (const json::exception&) {
    // A number beyond a double's range, and the like.
    why = buf.over() ? "is more than " + size_text(max_bytes) + " (--max-size to allow more)"
                     : "not JSON (a value out of range)";
    return false;
  } catch (const Refused& r) {
    why = r.why;
    return false;
  }
  // The parser takes a NUL byte for the end: anything after it is no truth.
  const bool more = capped.peek() != std::char_traits<char>::eof();
  if (buf.over()) {
    why = "is more than " + size_text(max_bytes) + " (--max-size to allow more)";
    return false;
  }
  if (more) {
    why = "not JSON (a NUL byte inside it)";
    return false;
  }
  if (!doc.is_object() || !saw_records) {
    why = "not a truth file (no \"records\" list)";
    return false;
  }
  try {
    read_header(doc, header);
  } catch (const Refused& r) {
    why = r.why;
    return false;
  }
  why.clear();
  return true;
}

bool stream_file(const std::string& path, uint64_t max_bytes, const RecordSink& on_record, Header& header,
                 std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = "is a folder; give a truth file (.json)";
      return false;
    }
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > max_bytes) {
      why = "is " + std::to_string(static_cast<uint64_t>(st.st_size)) + " bytes, more than " + size_text(max_bytes) +
            " (--max-size to allow more)";
      return false;
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot open for reading";
    return false;
  }
  if (!stream(in, max_bytes, on_record, header, why)) return false;
  if (in.bad()) {
    why = "cannot read";
    return false;
  }
  return true;
}

namespace {

std::optional<Truth> collect(const std::function<bool(const RecordSink&, Header&, std::string&)>& run,
                             std::string& why) {
  Truth t;
  Header h;
  const bool ok = run(
      [&t](RecordTruth&& r, std::string&) {
        t.records.push_back(std::move(r));
        return true;
      },
      h, why);
  if (!ok) return std::nullopt;
  t.mean_rate_bpm = h.mean_rate_bpm;
  t.format = h.format;
  t.record_file = h.record_file;
  return t;
}

}  // namespace

std::optional<Truth> parse(const std::string& text, std::string& why) {
  std::istringstream in(text);
  return collect([&](const RecordSink& sink, Header& h, std::string& w) { return stream(in, default_max_bytes, sink, h, w); },
                 why);
}

std::optional<Truth> read(const std::string& path, std::string& why, uint64_t max_bytes) {
  return collect(
      [&](const RecordSink& sink, Header& h, std::string& w) { return stream_file(path, max_bytes, sink, h, w); }, why);
}

}  // namespace ecg::truth
