/*
 * Decides byte by byte whether text is well-formed UTF-8; valid_utf8 steps over ASCII itself and
 * leaves longer sequences to utf8_length.
 */
#include "text/utf8.h"

namespace ecg::text {

std::size_t utf8_length(std::string_view s, std::size_t k) {
  const auto at = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = at(k);
  std::size_t n = 0;
  // Narrowed for four lead bytes: E0 80 and F0 80 would start overlong forms, ED A0 a surrogate,
  // F4 90 a value above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
  if (c >= 0xc2 && c <= 0xdf) n = 2;
  else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  }
  // Must precede the reads below; k itself has to be inside s already.
  if (n == 0 || k + n > s.size()) return 0;
  if (at(k + 1) < lo || at(k + 1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (at(k + i) < 0x80 || at(k + i) > 0xbf) return 0;
  return n;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t k = 0; k < s.size();) {
    if (static_cast<unsigned char>(s[k]) < 0x80) {
      ++k;
      continue;
    }
    const std::size_t n = utf8_length(s, k);
    if (n == 0) return false;
    k += n;
  }
  return true;
}

}  // namespace ecg::text
