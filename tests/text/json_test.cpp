// The one JSON string rule: escapes what JSON must, keeps well-formed UTF-8,
// and reads every other byte of 0x80 and above as Latin-1, so that whatever
// bytes a record or a lesson holds, the result is valid JSON.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "text/json.h"

namespace ecg::text {
namespace {

TEST(JsonText, OneRuleForEveryByte) {
  struct Case {
    std::string bytes;
    const char* json;
  };
  const std::array<Case, 14> cases{{
      {"plain", "\"plain\""},
      {"say \"hi\" \\ back", "\"say \\\"hi\\\" \\\\ back\""},
      {std::string("t\tn\n\x01", 5), "\"t\\u0009n\\u000a\\u0001\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\x7f", "\"\\u007f\""},                                   // DEL is a control
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                        // UTF-8 kept
      {"\xe2\x82\xac 5", "\"\xe2\x82\xac 5\""},                  // three bytes
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},              // four bytes
      {"caf\xe9", "\"caf\\u00e9\""},                             // a Latin-1 byte
      {"\xc0\x80", "\"\\u00c0\\u0080\""},                        // overlong
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},             // a surrogate
      {"\xe2\x82", "\"\\u00e2\\u0082\""},                        // cut short
      {"\xf5\x80\x80\x80", "\"\\u00f5\\u0080\\u0080\\u0080\""},  // above U+10FFFF
      {"\xc3\xa9\xff", "\"\xc3\xa9\\u00ff\""},                   // both in one
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_string(c.bytes), c.json);
  }
}

TEST(JsonText, NumbersThatAreNotFiniteAreNull) {
  EXPECT_EQ(json_number(0.5, 9), "0.5");
  EXPECT_EQ(json_number(1.0 / 3, 6), "0.333333");
  EXPECT_EQ(json_number(std::numeric_limits<double>::infinity(), 9), "null");
  EXPECT_EQ(json_number(std::nan(""), 17), "null");
}

// The writer's punctuation: commas only between siblings, whatever nests,
// and a requested line break after the comma, before the next item or the
// closing bracket.
TEST(JsonWriter, PunctuatesWhatItNests) {
  struct Case {
    const char* what;
    void (*write)(JsonWriter&);
    const char* json;
  };
  const std::array<Case, 8> cases{{
      {"empty object", [](JsonWriter& w) { w.begin_object().end_object(); }, "{}"},
      {"empty array in an object",
       [](JsonWriter& w) { w.begin_object().key("a").begin_array().end_array().key("b").null().end_object(); },
       "{\"a\":[],\"b\":null}"},
      {"scalars of every kind",
       [](JsonWriter& w) {
         w.begin_array().value(-3).value(7u).value(true).value(false).value("s").value(std::string("t"));
         w.number(0.25, 9).number(std::nan(""), 9).number("1.50").end_array();
       },
       "[-3,7,true,false,\"s\",\"t\",0.25,null,1.50]"},
      {"objects in arrays in objects",
       [](JsonWriter& w) {
         w.begin_object().key("rows").begin_array();
         for (int k = 0; k < 2; ++k) w.begin_object().key("k").value(k).key("v").begin_array().value(k).end_array().end_object();
         w.end_array().key("n").value(2).end_object();
       },
       "{\"rows\":[{\"k\":0,\"v\":[0]},{\"k\":1,\"v\":[1]}],\"n\":2}"},
      {"names escaped as strings",
       [](JsonWriter& w) { w.begin_object().key("a\"b").value("c\nd").end_object(); }, "{\"a\\\"b\":\"c\\u000ad\"}"},
      {"raw values take their place",
       [](JsonWriter& w) { w.begin_array().raw("{\"x\":1}").raw("[]").end_array(); }, "[{\"x\":1},[]]"},
      {"a record to a line",
       [](JsonWriter& w) {
         w.begin_object().key("records").begin_array();
         for (int k = 0; k < 2; ++k) w.newline().begin_object().key("i").value(k).end_object();
         w.newline().end_array().end_object().end_line();
       },
       "{\"records\":[\n{\"i\":0},\n{\"i\":1}\n]}\n"},
      {"a break before a member",
       [](JsonWriter& w) { w.begin_object().key("a").value(1).newline().key("b").value(2).end_object(); },
       "{\"a\":1,\n\"b\":2}"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JsonWriter w;
    c.write(w);
    EXPECT_EQ(w.str(), c.json);
  }
}

// A file written as it is made: what take() hands out joins to the whole,
// the commas across the cut included.
TEST(JsonWriter, TakeHandsOutAndGoesOn) {
  JsonWriter w;
  w.begin_array().value(1);
  std::string whole = w.take();
  EXPECT_EQ(whole, "[1");
  EXPECT_EQ(w.str(), "");
  w.value(2).begin_object().key("a").value(3);
  whole += w.take();
  w.end_object().end_array();
  whole += w.take();
  EXPECT_EQ(whole, "[1,2,{\"a\":3}]");
  EXPECT_EQ(json_strings({"x", "y\"", ""}), "[\"x\",\"y\\\"\",\"\"]");
  EXPECT_EQ(json_strings({}), "[]");
}

}  // namespace
}  // namespace ecg::text
