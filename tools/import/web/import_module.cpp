// The page's import module (ecgimport.wasm): a device's text recording, a
// CSV file or the lines a lab board sends over Web Serial, read by the
// importer's own reader and converted by its portable converter, so the
// record file is the one `ecg-tool import` makes of the same lines. Fetched
// only when the page imports. It never waits; each answer stays valid until
// the next call.
//
// Options come as "key=value" lines, the command line's options by their
// names: rate, unit, adc_bits, vref, gain, offset, column, lead, name, age,
// sex, and for a board seconds (the rows kept).
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"
#include "text/json.h"
#include "tools/import/import.h"
#include "tools/import/text.h"

namespace {

using namespace ecg::import;

std::string answer;
std::vector<uint8_t> bytes;
std::vector<float> trace;
TextReader board(TextReader::Strays::skip);

struct Asked {
  Options import;
  std::optional<double> seconds;
};

// The options text into the importer's options; an error names the option.
Result<Asked> asked_from(std::string_view text) {
  Asked a;
  TextOptions& t = a.import.text;
  auto bad = [](const std::string& key, const std::string& value, const std::string& what) {
    return Error{ecg::tool::exit_usage, key + " '" + value + "': " + what};
  };
  for (std::string_view line : ecg::tool::words(text, "\n")) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key(ecg::tool::trim(line.substr(0, eq)));
    const std::string value(ecg::tool::trim(line.substr(eq + 1)));
    if (value.empty()) continue;
    double v = 0;
    const bool num = ecg::tool::parse_number(value, v);
    if (key == "rate" || key == "vref" || key == "gain" || key == "offset" || key == "seconds") {
      if (!num) return bad(key, value, "must be a number");
      if (key == "rate") t.rate_hz = v;
      else if (key == "vref") t.vref_v = v;
      else if (key == "gain") t.gain = v;
      else if (key == "offset") t.offset = v;
      else a.seconds = v;
    } else if (key == "adc_bits") {
      int bits = 0;
      if (!ecg::tool::parse_whole(value, bits)) return bad(key, value, "must be a whole number 1 to 32");
      t.adc_bits = bits;
    } else if (key == "unit") {
      t.unit = value;
    } else if (key == "column") {
      t.column = value;
    } else if (key == "lead") {
      auto l = lead_of_key(value);
      if (!l) return bad(key, value, "must be II, V1, V4 or V6");
      t.lead = *l;
    } else if (key == "name") {
      a.import.name = value;
    } else if (key == "age") {
      int age = 0;
      if (!ecg::tool::parse_whole(value, age) || age < 0 || age > 150) return bad(key, value, "must be 0 to 150");
      a.import.age = age;
    } else if (key == "sex") {
      if (value != "M" && value != "F") return bad(key, value, "must be M or F");
      a.import.sex = value[0];
    }
  }
  if (auto e = check_text_options(t)) return *e;
  return a;
}

std::string fail(const Error& e) {
  return ecg::text::JsonWriter().begin_object().key("ok").value(false).key("usage")
      .value(e.exit_code == ecg::tool::exit_usage).key("message").value(e.message).end_object().take();
}

// The lines read so far, converted into record-file bytes.
std::string convert(const TextReader& reader, const Asked& a, const std::string& where) {
  bytes.clear();
  auto source = text_source(reader, a.import.text, where);
  if (!source) return fail(source.error());
  Options o = a.import;
  o.input = where;
  auto im = convert_source(**source, o, nullptr, [](const ecg::ecg& r) -> std::optional<Error> {
    const ecg::RecordBytes b = ecg::encode(r);
    bytes.insert(bytes.end(), b.begin(), b.end());
    return std::nullopt;
  });
  if (!im) {
    bytes.clear();
    return fail(im.error());
  }
  return ecg::text::JsonWriter().begin_object().key("ok").value(true).key("records").value(im->windows)
      .key("name").value(im->name).key("bytes").value(bytes.size()).end_object().take();
}

// What a header says, for the form that asks the rest.
std::string header_json(const TextReader& r) {
  const TextReader::Header& h = r.header();
  ecg::text::JsonWriter w;
  const auto text = [&w](const char* key, const std::optional<std::string>& s) {
    w.key(key);
    s ? w.value(*s) : w.null();
  };
  w.begin_object().key("rate_hz");
  h.rate_hz ? w.number(*h.rate_hz, 17) : w.null();
  text("unit", h.unit);
  text("lead", h.lead);
  text("classification", h.classification);
  w.key("columns").value(r.width()).key("names").begin_array();
  for (const std::string& n : r.names()) w.value(n);
  w.end_array().key("rows").value(r.rows()).key("lines").value(r.lines()).key("skipped").value(r.skipped());
  return w.end_object().take();
}

// Feeds `text` to `reader` line by line; the first error, if any.
std::optional<Error> feed_all(TextReader& reader, std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    if (auto e = reader.feed(line)) return e;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

}  // namespace

// A text recording's header: {"ok":true,"header":{rate_hz, unit, lead,
// classification, columns, names, rows, ...}} or {"ok":false,"message"}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* import_header(const char* text, const char* name) {
  TextReader reader(TextReader::Strays::refuse);
  if (auto e = feed_all(reader, text ? text : ""))
    answer = fail(Error{e->exit_code, std::string(name ? name : "recording") + ": " + e->message});
  else
    answer = ecg::text::JsonWriter().begin_object().key("ok").value(true).key("header").raw(header_json(reader))
                 .end_object().take();
  return answer.c_str();
}

// A text recording (the text of a .csv or .tsv file named `name`) into
// record-file bytes, as `ecg-tool import` makes them with these options:
// {"ok":true,"records":N,"name":"...","bytes":N} and the bytes at
// import_bytes(), or {"ok":false,"usage":B,"message":"..."}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* import_text(const char* text, const char* name, const char* options) {
  const std::string where = name ? name : "recording";
  bytes.clear();
  auto a = asked_from(options ? options : "");
  if (!a) {
    answer = fail(a.error());
    return answer.c_str();
  }
  TextReader reader(TextReader::Strays::refuse);
  if (auto e = feed_all(reader, text ? text : ""))
    answer = fail(Error{e->exit_code, where + ": " + e->message});
  else
    answer = convert(reader, *a, where);
  return answer.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* import_bytes() { return bytes.data(); }
extern "C" EMSCRIPTEN_KEEPALIVE unsigned import_size() { return static_cast<unsigned>(bytes.size()); }

// A board's recording: begun afresh, fed whole lines as they come (lines
// that are not samples skipped and counted, as `ecg-tool record` does),
// asked for its trace, kept.
extern "C" EMSCRIPTEN_KEEPALIVE void board_begin() { board = TextReader(TextReader::Strays::skip); }

// Feeds complete lines (each ended by a newline); answers the board's state
// as import_header does.
extern "C" EMSCRIPTEN_KEEPALIVE const char* board_feed(const char* lines) {
  (void)feed_all(board, lines ? lines : "");
  answer = ecg::text::JsonWriter().begin_object().key("ok").value(true).key("header").raw(header_json(board))
               .end_object().take();
  return answer.c_str();
}

// The last `count` samples of the board's first column in mV, with the
// conversion the options give (the mean so far as an ADC offset when none is
// given), at board_trace_values(); answers how many there are, or -1 when
// the options do not convert.
extern "C" EMSCRIPTEN_KEEPALIVE int board_trace(const char* options, int count) {
  trace.clear();
  auto a = asked_from(options ? options : "");
  if (!a || board.width() == 0) return a ? 0 : -1;
  const std::vector<double>& v = board.columns()[0];
  double sum = 0;
  for (double x : v) sum += x;
  auto scale = text_scale(a->import.text, board.header().unit, v.empty() ? 0 : sum / static_cast<double>(v.size()));
  if (!scale) return -1;
  const std::size_t n = std::min(v.size(), static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t i = v.size() - n; i < v.size(); ++i)
    trace.push_back(static_cast<float>((v[i] - scale->offset) * scale->mv_per_value));
  return static_cast<int>(n);
}
extern "C" EMSCRIPTEN_KEEPALIVE const float* board_trace_values() { return trace.data(); }

// The board's latest whole record: its last 1.84 s as one record's bytes
// (for the bench's filters), as import_text answers; the mean of those
// seconds is the ADC offset when none is given.
extern "C" EMSCRIPTEN_KEEPALIVE const char* board_window(const char* options) {
  bytes.clear();
  auto a = asked_from(options ? options : "");
  if (!a || !a->import.text.rate_hz) {
    answer = a ? fail(Error{ecg::tool::exit_usage, "no sample rate"}) : fail(a.error());
    return answer.c_str();
  }
  TextReader last = board;
  last.keep_last_rows(static_cast<int64_t>(std::ceil(*a->import.text.rate_hz * window_s)));
  a->import.windows = 1;
  answer = convert(last, *a, "board");
  return answer.c_str();
}

// The board's recording (its first rate x seconds rows) into record-file
// bytes, as import_text answers.
extern "C" EMSCRIPTEN_KEEPALIVE const char* board_keep(const char* options, const char* name) {
  bytes.clear();
  auto a = asked_from(options ? options : "");
  if (!a) {
    answer = fail(a.error());
    return answer.c_str();
  }
  TextReader kept = board;
  if (a->seconds && a->import.text.rate_hz)
    kept.keep_rows(static_cast<int64_t>(std::llround(*a->import.text.rate_hz * *a->seconds)));
  answer = convert(kept, *a, name ? name : "board");
  return answer.c_str();
}
