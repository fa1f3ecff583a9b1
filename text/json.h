// JSON text out: the one string rule every writer of the tree uses, and
// the numbers JSON can hold. Object and array punctuation stays with the
// writer that knows its shape; what a value looks like is decided here.
//
// The string rule: '"' and '\' escaped with a backslash, control bytes
// (below 0x20, and 0x7f) as \u00XX, well-formed UTF-8 as it is, and every
// other byte of 0x80 and above as \u00XX, its Latin-1 reading, so that the
// result is valid JSON whatever bytes a record file or a typed name holds.
#pragma once

#include <string>
#include <string_view>

namespace ecg::text {

// `bytes` as a quoted JSON string.
std::string json_string(std::string_view bytes);

// A number with `digits` significant digits (%.Ng), "null" when not finite.
std::string json_number(double v, int digits);

}  // namespace ecg::text
