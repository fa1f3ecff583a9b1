// XML text out: the one rule for the text and attribute values the tree
// writes into XML files (a content package's manifest). '&', '<', '>', '"'
// and '\'' as entities; well-formed UTF-8 as it is; the control bytes XML 1.0
// does not allow (all below 0x20 but tab, newline and return, and 0x7f)
// left out; every other byte of 0x80 and above as a character reference to
// its Latin-1 reading, as the JSON rule reads it (well-formed as utf8.h
// decides), so the file is well formed
// whatever bytes a lesson's title holds.
#pragma once

#include <string>
#include <string_view>

namespace ecg::text {

// `bytes` as XML character data, fit for an element or a quoted attribute.
std::string xml_text(std::string_view bytes);

}  // namespace ecg::text
