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
