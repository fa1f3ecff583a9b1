// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF. What is well-formed text is decided here for every
// writer and reader of the tree.
#pragma once

#include <cstddef>
#include <string_view>

namespace ecg::text {

// The length of the well-formed UTF-8 sequence of two bytes or more at
// `s[k]`, 0 when there is none (an ASCII byte included).
std::size_t utf8_length(std::string_view s, std::size_t k);

// Whether all of `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s);

}  // namespace ecg::text
