/*
 * Turns per-record beat truth into one JSON document and reads it back under a size limit. Writing
 * builds each piece as text in the shared JSON writer and passes it to the open file before the
 * next, so the calls must follow document order. Reading is layered: the whole-document readers
 * collect records from the streaming ones, the file reader checks the path first, and all of them
 * end in one parser fed through a buffer that stops at the limit.
 */
#include "tools/truth/truth.h"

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

// An empty file is not an error: it yields the identity of zero bytes.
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
  // fread returns 0 both at the end and on an error, so only ferror tells them apart, and it must
  // be asked before fclose.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) {
    why = "cannot read";
    return std::nullopt;
  }
  return id;
}

// A short count from fwrite is the failure signal. The file is never closed here; that stays with
// the caller.
bool Writer::flush() {
  const std::string done = json_.take();
  return std::fwrite(done.data(), 1, done.size(), f_) == done.size();
}

// Leaves the outer object and the "records" array open for finish() to close. The source text goes
// in raw, so it must already be valid JSON.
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
    // A lead the record lacks gets no key, while a lead it has without beats gets an empty array,
    // so the two stay distinct.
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
  // The word null goes through number() so that it is written bare, not as a quoted string.
  json_.number(mean_rate_bpm ? text::trimmed(*mean_rate_bpm, 3) : "null");
  if (record_file) {
    json_.newline().key("record_file").begin_object().key("bytes").value(record_file->bytes);
    json_.key("fnv1a64").value(hex(record_file->fnv1a64)).end_object();
  }
  json_.end_object().end_line();
  return flush();
}

// Counts intervals, not beats: 5 beats from 0.5 s to 3.5 s span 4 intervals in 3 s, giving 80/min.
// The negated comparison also turns away NaN times.
std::optional<double> mean_rate(double first_s, double last_s, int64_t beats) {
  if (beats < 2 || !(last_s > first_s)) return std::nullopt;
  return 60.0 * static_cast<double>(beats - 1) / (last_s - first_s);
}

namespace {

// Reads from a file at most `limit` bytes, then ends as if the file did.
class CappedBuf : public std::streambuf {
 public:
  CappedBuf(std::streambuf* from, uint64_t limit) : from_(from), left_(limit) {}
  bool over() const { return over_; }

 protected:
  // With a limit of 100000, the first refill takes 65536 bytes, the next at most 34464, and the
  // one after finds nothing left.
  int_type underflow() override {
    if (left_ == 0) {
      // Peeks one byte past the limit, so input of exactly the limit ends normally and only longer
      // input counts as over.
      if (from_->sgetc() != traits_type::eof()) over_ = true;
      return traits_type::eof();
    }
    const std::streamsize want = static_cast<std::streamsize>(std::min<uint64_t>(left_, buf_.size()));
    const std::streamsize got = from_->sgetn(buf_.data(), want);
    if (got <= 0) return traits_type::eof();
    left_ -= static_cast<uint64_t>(got);
    setg(buf_.data(), buf_.data(), buf_.data() + got);
    // to_int_type keeps a 0xFF byte from being mistaken for the end of input.
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  std::streambuf* from_;
  uint64_t left_;
  bool over_ = false;
  std::array<char, 1 << 16> buf_;
};

// Whole multiples of 1 MiB print as MiB, so 1 << 30 gives "1024 MiB"; 1000 gives "1000 bytes".
std::string size_text(uint64_t bytes) {
  if (bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// Records ahead of the limit may already have reached `on_record` when this returns false, so a
// caller must not treat them as a complete truth.
bool stream(std::istream& in, uint64_t max_bytes, const RecordSink& on_record, Header& header, std::string& why) {
  CappedBuf buf(in.rdbuf(), max_bytes);
  std::istream capped(&buf);
  header = Header{};
  const ReadEnd end = read_stream(capped, on_record, header, why);
  const std::string too_large = "is more than " + size_text(max_bytes) + " (--max-size to allow more)";
  // Text cut at the limit is no JSON, nor is a document that goes on past it.
  if (end != ReadEnd::refused) {
    // Replaces the parser's message, which would blame the cut-off text. A refusal by `on_record`
    // keeps its own reason.
    if (buf.over()) {
      why = too_large;
      return false;
    }
  }
  return end == ReadEnd::truth;
}

bool stream_file(const std::string& path, uint64_t max_bytes, const RecordSink& on_record, Header& header,
                 std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = "is a folder; give a truth file (.json)";
      return false;
    }
    // Refuses an oversized file before any record is handed on. Only regular files have a
    // meaningful size here; pipes and the like rely on the cap in stream().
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

// Gathers the records of either streaming reader; if the run fails, those already collected are
// dropped.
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
