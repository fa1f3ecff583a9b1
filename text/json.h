// JSON text out: the one string rule and the one writer every JSON output
// of the tree is made with, in the compact form (no blanks), with a line
// break wherever the writer is asked for one.
//
// The string rule: '"' and '\' escaped with a backslash, control bytes
// (below 0x20, and 0x7f) as \u00XX, well-formed UTF-8 as it is, and every
// other byte of 0x80 and above as \u00XX, its Latin-1 reading, so that the
// result is valid JSON whatever bytes a record file or a typed name holds.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace ecg::text {

// `bytes` as a quoted JSON string.
std::string json_string(std::string_view bytes);

// A number with `digits` significant digits (%.Ng), "null" when not finite.
std::string json_number(double v, int digits);

// Objects and arrays written in order, the commas and the nesting kept by
// the writer:
//
//   JsonWriter w;
//   w.begin_object().key("lead").value(2).key("seeds").begin_array();
//   for (unsigned s : seeds) w.value(s);
//   w.end_array().end_object();        // {"lead":2,"seeds":[1,2]}
//
// Numbers of a fractional kind come as text made by text/number.h (the
// output chooses its format there) through number(); take() hands out what
// is written so far and goes on, for a file written as it is made.
class JsonWriter {
 public:
  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  // The next member's name; its value follows.
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
  JsonWriter& value(bool b) { return raw(b ? "true" : "false"); }
  // A single character is text or a number: say which (std::string(1, c)).
  JsonWriter& value(char) = delete;
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  JsonWriter& value(T v) {
    return raw(std::to_string(v));
  }
  // A number already formatted by text/number.h ("null" included).
  JsonWriter& number(std::string_view formatted) { return raw(formatted); }
  // `v` with `digits` significant digits, null when not finite.
  JsonWriter& number(double v, int digits) { return raw(json_number(v, digits)); }
  JsonWriter& null() { return raw("null"); }
  // A finished JSON value as it is (another writer's output).
  JsonWriter& raw(std::string_view json);
  // A line break before the next member, element or closing bracket (after
  // the comma), as files read a record to a line.
  JsonWriter& newline();
  // A line break after everything, as a file's last line ends.
  JsonWriter& end_line();

  // What is written so far, kept.
  const std::string& str() const { return out_; }
  // What is written so far, handed out; the writer goes on after it.
  std::string take();

 private:
  // Before a value or a key: the comma after a sibling, a pending break.
  void item();
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);

  std::string out_;
  // Per open bracket, whether an item was written in it ('1') or not yet
  // ('0'): a string, whose code every program links already.
  std::string filled_;
  bool after_key_ = false;
  bool break_ = false;
};

// `list` as a JSON array of strings.
std::string json_strings(const std::vector<std::string>& list);

}  // namespace ecg::text
