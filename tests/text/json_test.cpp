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

}  // namespace
}  // namespace ecg::text
