/*
 * Builds JSON text by appending to one string. Each value, key and opening bracket passes through
 * item(), which settles the comma and any pending line break before the text goes in; closing
 * brackets skip it, since no comma belongs there. The calls must nest as the JSON does, because
 * the writer does not check their order.
 */
#include "text/json.h"

#include <cstdio>

#include "text/number.h"
#include "text/utf8.h"

namespace ecg::text {

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t k = 0; k < bytes.size();) {
    const char ch = bytes[k];
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else if (const std::size_t n = c >= 0x80 ? utf8_length(bytes, k) : 0; n > 0) {
      out.append(bytes.substr(k, n));
      // The whole sequence is consumed here, so the ++k below must be skipped.
      k += n;
      continue;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
    ++k;
  }
  return out + '"';
}

std::string json_number(double v, int digits) { return significant(v, digits, NonFinite::null); }

}  // namespace ecg::text

namespace ecg::text {

void JsonWriter::item() {
  // A value after its key takes no comma: key() already went through here for the pair. A pending
  // break waits for the next item.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!filled_.empty()) {
    if (filled_.back() == '1') out_ += ',';
    filled_.back() = '1';
  }
  if (break_) out_ += '\n';
  break_ = false;
}

JsonWriter& JsonWriter::close(char bracket) {
  if (break_) out_ += '\n';
  break_ = false;
  out_ += bracket;
  if (!filled_.empty()) filled_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::open(char bracket) {
  // Marks the parent as filled before the new level is pushed.
  item();
  out_ += bracket;
  filled_.push_back('0');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  item();
  out_ += json_string(name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
  item();
  out_ += json_string(s);
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  item();
  out_ += json;
  return *this;
}

JsonWriter& JsonWriter::newline() {
  break_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_line() {
  out_ += '\n';
  return *this;
}

std::string JsonWriter::take() {
  // Only the text leaves; nesting, comma and break state stay, so the next element still gets its
  // comma.
  std::string done;
  done.swap(out_);
  return done;
}

std::string json_strings(const std::vector<std::string>& list) {
  JsonWriter w;
  w.begin_array();
  for (const std::string& s : list) w.value(s);
  w.end_array();
  return w.take();
}

}  // namespace ecg::text
