/*
 * Turns the parser's events into records and a header. Scalars and container openings go through
 * value(), which picks a rule by the frame on top of stack_; closings go through end(), which pops
 * that frame and finishes a beat or a record. A record gathers in record_ with the first problem
 * of its leads in lead_error_, and at its closing brace it is moved to the sink or refused, which
 * stops the parse. The document's own members wait for finish(), which runs after the parse and
 * settles the outcome. A sink may thus have taken records from a document that fails further on.
 */
#include "lab/truth.h"

// The event parser reports its errors to the handler below and throws
// nothing, so this builds and runs without exceptions (-fno-exceptions).
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <istream>
#include <utility>

namespace ecg::truth {

// The hash carries on from its present value, so a file may be added in pieces of any size as long
// as they come in file order; n = 0 changes nothing.
void FileId::add(const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t k = 0; k < n; ++k) fnv1a64 = (fnv1a64 ^ p[k]) * 0x100000001b3ull;
  bytes += n;
}

// Padded with zeros, so 255 gives 00000000000000ff: finish() takes a hash of exactly 16 digits.
// The buffer holds those and the closing NUL.
std::string hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

namespace {

using nlohmann::json;

// Where record k starts when the truth does not say: windows follow one
// another.
constexpr double record_s = 230 * 0.008;

// What a container of the document is to the reader.
enum class Kind { doc, records, record, not_record, leads, beats, beat, record_file, skip };

// One open container. Its kind decides how value() treats what lies directly inside it, so skipped
// containers need frames too: their closings must pop something of their own.
struct Frame {
  Kind kind;
  std::string key;    // the member being read (objects)
  int64_t count = 0;  // elements seen (arrays)
  int lead = 0;       // the lead of a list of beats
};

// A value as the parser hands it on.
struct Value {
  enum Type { null, boolean, integer, unsigned_integer, number, string, object, array } type;
  double number_v = 0;
  int64_t integer_v = 0;
  bool boolean_v = false;
  const std::string* string_v = nullptr;
  bool is_number() const { return type == integer || type == unsigned_integer || type == number; }
  bool is_container() const { return type == object || type == array; }
};

// A number member: absent (or null), a number, or something else.
struct Field {
  // A null puts the state back to none, so a member given twice, the second time as null, counts
  // as absent.
  enum { none, number, other } state = none;
  double v = 0;
  void take(const Value& x) {
    if (x.type == Value::null) state = none;
    else if (x.is_number()) state = number, v = x.number_v;
    else state = other;
  }
};

// The order is shared with fields_ and with the list of optionals in end_beat(): entry 0 is the
// one a beat must have, and entry n fills optional n - 1.
const char* const beat_fields[] = {"r_time_s", "r_amplitude_mv", "qrs_onset_s", "qrs_end_s"};

// The SAX handler: follows where in the document each value lies and keeps
// only the record being read and the document's own members.
class Reader {
 public:
  // Keeps a reference, not a copy: the sink must outlive the reader.
  explicit Reader(const RecordSink& sink) : sink_(sink) {}

  bool null() { return value({Value::null}); }
  bool boolean(bool b) {
    Value v{Value::boolean};
    v.boolean_v = b;
    return value(v);
  }
  bool number_integer(json::number_integer_t n) {
    Value v{Value::integer};
    v.integer_v = n;
    v.number_v = static_cast<double>(n);
    return value(v);
  }
  bool number_unsigned(json::number_unsigned_t n) {
    Value v{Value::unsigned_integer};
    // Capped, not wrapped: a format of 2^63 becomes INT64_MAX and is refused as too new, where a
    // wrapped value would be negative. The uncapped number stays in unsigned_v_ for the file's
    // byte count.
    v.integer_v = n > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
    v.number_v = static_cast<double>(n);
    unsigned_v_ = n;
    return value(v);
  }
  bool number_float(json::number_float_t n, const std::string&) {
    Value v{Value::number};
    v.number_v = n;
    return value(v);
  }
  bool string(std::string& s) {
    Value v{Value::string};
    // Points at the parser's own string, good for this call; whoever keeps the text copies it.
    v.string_v = &s;
    return value(v);
  }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return value({Value::object}); }
  bool start_array(std::size_t) { return value({Value::array}); }
  // Kept in the object's frame, so the name survives while a nested container is read on frames
  // above it.
  bool key(std::string& k) {
    stack_.back().key = k;
    return true;
  }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& e) {
    // A refusal by the reader itself ends the parse without coming here, so its reason in why_ is
    // not overwritten.
    ended_ = ReadEnd::not_json;
    // 1xx are syntax errors; the others a number beyond a double's range.
    why_ = e.id >= 100 && e.id < 200 ? "not JSON (at byte " + std::to_string(byte) + ")"
                                     : "not JSON (a value out of range)";
    return false;
  }

  // After a parse that ran to the end: the document's own members.
  ReadEnd finish(Header& h, std::string& why) {
    // Whatever stopped the parse comes first; the document's members are judged when nothing did.
    // An absent "format" leaves the Header's default of 1.
    if (ended_ != ReadEnd::truth) {
      why = why_;
      return ended_;
    }
    why.clear();
    const auto refuse = [&why](std::string w) {
      why = std::move(w);
      return ReadEnd::not_truth;
    };
    if (!top_object_ || !saw_records_) return refuse("not a truth file (no \"records\" list)");
    h = Header{};
    if (format_seen_) {
      if (!format_whole_ || format_ < 1) return refuse("format is not a version number");
      if (format_ > format_version)
        return refuse("is truth format " + std::to_string(format_) + ", newer than this program reads (" +
                      std::to_string(format_version) + ")");
      h.format = static_cast<int>(format_);
    }
    if (rate_.state == Field::number) h.mean_rate_bpm = rate_.v;
    if (file_seen_) {
      FileId id;
      id.bytes = file_bytes_;
      const char* end = file_hash_.data() + file_hash_.size();
      // Length and digits are checked before the conversion, as from_chars alone would also take
      // upper-case digits or a shorter text.
      const bool hex_ok = file_hash_.size() == 16 && file_hash_.find_first_not_of("0123456789abcdef") == std::string::npos &&
                          std::from_chars(file_hash_.data(), end, id.fnv1a64, 16).ptr == end;
      if (file_bad_ || !file_bytes_ok_ || !file_hash_ok_ || !hex_ok)
        return refuse("record_file is not {\"bytes\":N,\"fnv1a64\":\"16 hex digits\"}");
      h.record_file = id;
    }
    return ReadEnd::truth;
  }

 private:
  bool value(const Value& v) {
    // The root value. A scalar root opens no frame, and a root that is not an object leaves
    // top_object_ false, which finish() refuses.
    if (stack_.empty()) {
      top_object_ = v.type == Value::object;
      return open(v, top_object_ ? Kind::doc : Kind::skip);
    }
    // This reference lies inside stack_, and open() may grow the stack and move it: read or change
    // f before opening a frame, not after.
    Frame& f = stack_.back();
    switch (f.kind) {
      case Kind::skip:
      case Kind::not_record:
        return open(v, Kind::skip);
      case Kind::doc:
        return doc_member(f.key, v);
      case Kind::records:
        // Counted over the document: a second "records" list goes on.
        return record_start(records_seen_++, v);
      case Kind::record:
        return record_member(f.key, v);
      case Kind::leads:
        return lead_member(f.key, v);
      case Kind::beats:
        if (v.type != Value::object) {
          // A beat that is no object still takes a number, so the numbers in messages are
          // positions in the list, from 0.
          note_lead_error("lead " + std::string(lead_names[f.lead]) + ": beat " + std::to_string(f.count++) +
                          " is not an object");
          return open(v, Kind::skip);
        }
        beat_ = Beat{};
        fields_ = {};
        beat_number_ = f.count++;
        beat_lead_ = f.lead;
        return open(v, Kind::beat);
      case Kind::beat:
        return beat_member(f.key, v);
      case Kind::record_file:
        if (f.key == "bytes") {
          // unsigned_v_ belongs to this value only if it is an unsigned integer; otherwise it is
          // left from an earlier number, and the flag keeps finish() from using it.
          file_bytes_ok_ = v.type == Value::unsigned_integer;
          file_bytes_ = unsigned_v_;
        } else if (f.key == "fnv1a64") {
          file_hash_ok_ = v.type == Value::string;
          file_hash_ = file_hash_ok_ ? *v.string_v : std::string();
        }
        return open(v, Kind::skip);
    }
    return true;
  }

  // A container starts a frame of `kind`; a scalar starts nothing.
  bool open(const Value& v, Kind kind) {
    if (v.is_container()) stack_.push_back({kind, {}, 0, 0});
    return true;
  }

  bool doc_member(const std::string& k, const Value& v) {
    // Anything but an array under "records" falls through to be skipped and leaves saw_records_ as
    // it was.
    if (k == "records" && v.type == Value::array) {
      saw_records_ = true;
      return open(v, Kind::records);
    }
    if (k == "format") {
      format_seen_ = true;
      format_whole_ = v.type == Value::integer || v.type == Value::unsigned_integer;
      format_ = v.integer_v;
    } else if (k == "mean_rate_bpm") {
      rate_.take(v);
    } else if (k == "record_file") {
      file_seen_ = v.type != Value::null;
      file_bad_ = file_seen_ && v.type != Value::object;
      // Cleared for each "record_file", so a second one can't pass on the strength of the first
      // one's members.
      file_bytes_ok_ = file_hash_ok_ = false;
      if (v.type == Value::object) return open(v, Kind::record_file);
    }
    return open(v, Kind::skip);
  }

  std::string at() const { return "record " + std::to_string(record_.index); }

  bool record_start(int64_t k, const Value& v) {
    record_ = RecordTruth{};
    record_.index = k;
    // A list in its place is refused at its end, once it is known to be JSON.
    if (v.type == Value::array) return open(v, Kind::not_record);
    // A scalar in a record's place has no closing event to wait for, so it is refused at once.
    if (v.type != Value::object) return refuse(at() + ": has no \"leads\" object");
    start_ = {};
    has_leads_ = start_bad_ = annotated_bad_ = false;
    lead_error_.clear();
    return open(v, Kind::record);
  }

  bool record_member(const std::string& k, const Value& v) {
    if (k == "leads") {
      has_leads_ = v.type == Value::object;
      // A member given twice counts as its last.
      record_.has_lead = {};
      for (auto& l : record_.leads) l.clear();
      lead_error_.clear();
      if (has_leads_) return open(v, Kind::leads);
    } else if (k == "start_s") {
      start_.take(v);
      start_bad_ = start_.state == Field::other;
    } else if (k == "annotated") {
      annotated_bad_ = v.type != Value::null && v.type != Value::boolean;
      // Absent and null both mean annotated; a value of another type is noted here and refused in
      // end_record().
      record_.annotated = v.type == Value::boolean ? v.boolean_v : true;
    }
    return open(v, Kind::skip);
  }

  bool lead_member(const std::string& k, const Value& v) {
    int l = 0;
    while (l < lead_count && k != lead_names[l]) ++l;
    if (l == lead_count) {
      note_lead_error("no lead named " + k + " (II, V1, V4 or V6)");
    } else if (v.type != Value::array) {
      note_lead_error("lead " + k + " is not a list of beats");
    } else {
      const auto li = static_cast<std::size_t>(l);
      record_.has_lead[li] = true;
      // A lead listed twice in one "leads" object keeps the beats of its last list. An empty list
      // still sets has_lead: the truth speaks for that lead and has no beats in it.
      record_.leads[li].clear();
      stack_.push_back({Kind::beats, {}, 0, l});
      return true;
    }
    return open(v, Kind::skip);
  }

  bool beat_member(const std::string& k, const Value& v) {
    for (std::size_t n = 0; n < fields_.size(); ++n)
      if (k == beat_fields[n]) fields_[n].take(v);
    // A type that is not a string is no error; the beat counts as "N".
    if (k == "type") beat_.type = v.type == Value::string ? *v.string_v : "N";
    return open(v, Kind::skip);
  }

  void note_lead_error(std::string w) {
    // The first problem wins, and reading goes on to the record's end, so a syntax error further
    // on in the record is reported instead of it.
    if (lead_error_.empty()) lead_error_ = std::move(w);
  }

  bool end() {
    // Copied before the pop, which destroys the frame.
    const Kind kind = stack_.back().kind;
    stack_.pop_back();
    if (kind == Kind::beat) end_beat();
    if (kind == Kind::record) return end_record();
    if (kind == Kind::not_record) return refuse(at() + ": has no \"leads\" object");
    return true;
  }

  void end_beat() {
    const std::string where =
        "lead " + std::string(lead_names[beat_lead_]) + ": beat " + std::to_string(beat_number_) + " ";
    // A missing time is told apart from one of the wrong type, which the loop below reports. With
    // r_time_s 0.5 and qrs_onset_s null, the beat is kept with its time and an empty onset.
    if (fields_[0].state == Field::none) return note_lead_error(where + "has no r_time_s");
    for (std::size_t n = 0; n < fields_.size(); ++n)
      if (fields_[n].state == Field::other) return note_lead_error(where + beat_fields[n] + " is not a number");
    beat_.r_time_s = fields_[0].v;
    std::optional<double>* const optional[] = {&beat_.r_amplitude_mv, &beat_.qrs_onset_s, &beat_.qrs_end_s};
    for (std::size_t n = 1; n < fields_.size(); ++n)
      if (fields_[n].state == Field::number) *optional[n - 1] = fields_[n].v;
    // Moving from beat_ is fine because value() assigns a fresh Beat before the next one is read.
    record_.leads[static_cast<std::size_t>(beat_lead_)].push_back(std::move(beat_));
  }

  bool end_record() {
    if (!has_leads_) return refuse(at() + ": has no \"leads\" object");
    if (start_bad_) return refuse(at() + ": start_s is not a number");
    if (annotated_bad_) return refuse(at() + ": annotated is not true or false");
    if (!lead_error_.empty()) return refuse(at() + ": " + lead_error_);
    // Without a start_s, record 3 starts at 3 x 1.84 = 5.52 s.
    record_.start_s = start_.state == Field::number ? start_.v : static_cast<double>(record_.index) * record_s;
    std::string w;
    // The sink's own words become the reason as they are, without the record's number in front.
    if (!sink_(std::move(record_), w)) return refuse(w);
    return true;
  }

  // The false travels back through the handler to the parser, which then stops: no later event can
  // touch the state.
  bool refuse(std::string w) {
    ended_ = ReadEnd::refused;
    why_ = std::move(w);
    return false;
  }

  const RecordSink& sink_;
  std::vector<Frame> stack_;
  ReadEnd ended_ = ReadEnd::truth;
  std::string why_;
  uint64_t unsigned_v_ = 0;  // the last unsigned number, whole
  // The document.
  bool top_object_ = false, saw_records_ = false;
  int64_t records_seen_ = 0;
  bool format_seen_ = false, format_whole_ = false;
  int64_t format_ = 0;
  Field rate_;
  bool file_seen_ = false, file_bad_ = false, file_bytes_ok_ = false, file_hash_ok_ = false;
  uint64_t file_bytes_ = 0;
  std::string file_hash_;
  // The record being read, and its beat.
  RecordTruth record_;
  Field start_;
  bool has_leads_ = false, start_bad_ = false, annotated_bad_ = false;
  std::string lead_error_;  // the first problem of its leads
  Beat beat_;
  std::array<Field, 4> fields_{};
  // Copied from the list's frame when the beat opens, as the count there has already moved on to
  // the next beat.
  int64_t beat_number_ = 0;
  int beat_lead_ = 0;
};

}  // namespace

ReadEnd read_stream(std::istream& in, const RecordSink& on_record, Header& header, std::string& why) {
  Reader r(on_record);
  // The parser takes a NUL byte for the end: anything after it is no truth.
  if (json::sax_parse(in, &r) && in.peek() != std::char_traits<char>::eof()) {
    why = "not JSON (a NUL byte inside it)";
    return ReadEnd::not_json;
  }
  return r.finish(header, why);
}

ReadEnd read_text(std::string_view text, const RecordSink& on_record, Header& header, std::string& why) {
  // The parser takes a NUL byte for the end of its input.
  if (!text.empty() && std::memchr(text.data(), 0, text.size()) != nullptr) {
    why = "not JSON (a NUL byte inside it)";
    return ReadEnd::not_json;
  }
  Reader r(on_record);
  // The result can be ignored: a failed parse has left its reason in the reader, and finish()
  // returns it.
  json::sax_parse(text.begin(), text.end(), &r);
  return r.finish(header, why);
}

}  // namespace ecg::truth
