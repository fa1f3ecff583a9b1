// The one XML text rule: the five special characters as entities,
// well-formed UTF-8 kept, what XML 1.0 forbids left out, and any other byte
// of 0x80 and above as a reference to its Latin-1 character, so that the
// result is well-formed XML whatever the bytes (the same reading as the
// JSON rule's).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "text/xml.h"

namespace ecg::text {
namespace {

TEST(XmlText, OneRuleForEveryByte) {
  struct Case {
    std::string bytes;
    const char* xml;
  };
  const std::array<Case, 9> cases{{
      {"plain words", "plain words"},
      {"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;"},
      {"&amp;", "&amp;amp;"},                                          // an entity already written is text
      {std::string("t\tn\nr\r", 6), "t\tn\nr\r"},                       // the three controls XML allows
      {std::string("a\0b\x01\x1f\x7f" "c", 7), "abc"},                  // the others left out
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},  // UTF-8 kept
      {"caf\xe9", "caf&#xE9;"},                                         // a Latin-1 byte
      {"\xed\xa0\x80", "&#xED;&#xA0;&#x80;"},                           // a surrogate is no UTF-8
      {"\xc3", "&#xC3;"},                                               // a sequence cut short
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(xml_text(c.bytes), c.xml);
  }
}

}  // namespace
}  // namespace ecg::text
