#include "text/json.h"

#include <cstdio>

#include "text/number.h"

namespace ecg::text {

std::size_t utf8_length(std::string_view s, std::size_t k) {
  const auto at = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = at(k);
  std::size_t n = 0;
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
  if (n == 0 || k + n > s.size()) return 0;
  if (at(k + 1) < lo || at(k + 1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (at(k + i) < 0x80 || at(k + i) > 0xbf) return 0;
  return n;
}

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
